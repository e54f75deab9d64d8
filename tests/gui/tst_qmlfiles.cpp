#include <QDirIterator>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTest>

// Every QML file of the module compiles with the modules installed here, so a missing QML package
// fails a test instead of a user's start.
class tst_qmlfiles final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compiles_data();
    void compiles();
};

void tst_qmlfiles::compiles_data()
{
    QTest::addColumn<QUrl>("url");
    QDirIterator files(QStringLiteral(":/Ornavel"), {QStringLiteral("*.qml")}, QDir::Files);
    int found = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        QTest::newRow(qPrintable(path)) << QUrl(QStringLiteral("qrc") + path);
        ++found;
    }
    QVERIFY2(found > 0, "the module's QML files are not in the resources");
}

void tst_qmlfiles::compiles()
{
    QFETCH(QUrl, url);
    QQmlEngine engine;
    QQmlComponent component(&engine, url);
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_qmlfiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qmlfiles.moc"
