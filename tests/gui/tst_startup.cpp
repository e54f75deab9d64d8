#include "ORNAVEL.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ViewNames.h"
#include "ui/components/InformationBox.h"
#include "util/DialogUtils.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {
const QUrl unreachable(QStringLiteral("http://127.0.0.1:9/"));

QQuickItem *find(const ORNAVEL &application, const char *objectName)
{
    return application.window()->findChild<QQuickItem *>(QString::fromLatin1(objectName));
}
} // namespace

class tst_startup final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void firstScreen_data();
    void firstScreen();
    void busyIndicatorFollowsTheModel();

private:
    std::unique_ptr<QTemporaryDir> m_settingsDir;
};

void tst_startup::init()
{
    ORNAVELMODEL::resetForTesting();
    m_settingsDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settingsDir->isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir->path());
}

void tst_startup::cleanup()
{
    m_settingsDir.reset();
}

void tst_startup::firstScreen_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("servicePath");

    QTest::newRow("fresh device") << std::optional<QString>() << ViewNames::SettingsDialog << QString();
    QTest::newRow("empty key") << std::optional<QString>(QString()) << ViewNames::SettingsDialog << QString();
    QTest::newRow("stored root") << std::optional<QString>(QStringLiteral("http://db.example:8085"))
                                 << ViewNames::LoginDialog
                                 << QStringLiteral(
                                        "http://db.example:8085/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
    QTest::newRow("root with slash") << std::optional<QString>(QStringLiteral("http://db.example:8085/"))
                                     << ViewNames::LoginDialog
                                     << QStringLiteral(
                                            "http://db.example:8085//VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
}

void tst_startup::firstScreen()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, view);
    QFETCH(QString, servicePath);

    if (stored) {
        QSettings settings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"));
        settings.setValue(QStringLiteral("webserverurl"), *stored);
    }
    ORNAVEL application(unreachable);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QVERIFY(application.start());
    QVERIFY(QTest::qWaitForWindowExposed(application.window()));

    QCOMPARE(model->CONTAINER_OBJECT(), find(application, "globalcontainer"));
    QCOMPARE(model->CURRENT_VIEW(), view);
    QVERIFY2(!model->IsInternetConnectionAvailable(), "the first screen does not wait for a verdict");
    if (!servicePath.isEmpty())
        QCOMPARE(model->WEB_SERVER_PATH(), servicePath);

    if (view == ViewNames::SettingsDialog) {
        QVERIFY(model->IsSettingsDialogVisible());
        QQuickItem *address = find(application, "txtWebserverpath");
        QVERIFY(address && address->isVisible());
        QCOMPARE(address->property("text").toString(), QString());
        QTRY_VERIFY(address->hasActiveFocus());
    } else {
        QVERIFY(model->IsLoginDialogVisible());
        QQuickItem *user = find(application, "txtUserName");
        QVERIFY(user && user->isVisible());
        QCOMPARE(user->property("text").toString(), QString());
        QCOMPARE(find(application, "txtPassword")->property("text").toString(), QString());
        QTRY_VERIFY(user->hasActiveFocus());
        QVERIFY(!find(application, "SettingsView"));
    }
}

void tst_startup::busyIndicatorFollowsTheModel()
{
    ORNAVEL application(unreachable);
    QVERIFY(application.start());
    application.window()->resize(360, 640);
    QVERIFY(QTest::qWaitForWindowExposed(application.window()));
    QTRY_COMPARE(application.window()->contentItem()->width(), 360.0);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QQuickItem *busy = find(application, "busyIndicator");
    QVERIFY(busy);
    QVERIFY(!busy->isVisible());

    model->setshowbusycursor(true);
    QVERIFY(busy->isVisible());
    QVERIFY(busy->property("running").toBool());

    // While busy, the screen below takes no clicks: Save with a blank address would complain.
    QQuickItem *save = find(application, "btnSave");
    const QPoint centre = save->mapToScene(QPointF(save->width() / 2, save->height() / 2)).toPoint();
    QTest::mouseClick(application.window(), Qt::LeftButton, {}, centre);
    QVERIFY(InformationBox::openBoxes().isEmpty());

    model->setshowbusycursor(false);
    QVERIFY(!busy->isVisible());
    // Away from the first click, so the two do not make a double click.
    QTest::mouseClick(application.window(), Qt::LeftButton, {}, centre + QPoint(24, 0));
    QCOMPARE(InformationBox::openBoxes().size(), 1);
    InformationBox::openBoxes().constFirst()->close();
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_startup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
