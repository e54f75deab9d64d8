#include "Icons.h"
#include "model/ORNAVELMODEL.h"
#include "ui/components/InformationBox.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QQuickItem *child(QObject *root, const char *objectName)
{
    if (!root)
        return nullptr;
    if (auto *found = root->findChild<QQuickItem *>(QString::fromLatin1(objectName)))
        return found;
    return nullptr;
}

QQuickItem *popupItem(const InformationBox *box)
{
    auto *content = box->popup() ? box->popup()->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

void click(QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY(item->isVisible());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

bool isShowing(const InformationBox *box)
{
    return box->popup() && box->popup()->property("opened").toBool();
}

} // namespace

class tst_components final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void forms_data();
    void forms();
    void sizeAndPlace_data();
    void sizeAndPlace();
    void okRunsItsActionAfterTheBoxHasGone();
    void closeAndEscapeSkipTheAction_data();
    void closeAndEscapeSkipTheAction();
    void boxesStackAndBlockWhatIsBehind();
    void titledPanelSettings();

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_window;
    QQuickItem *m_container = nullptr;
    QQuickItem *m_behind = nullptr;
};

void tst_components::initTestCase()
{
    // The module's QML types, for the panel made here from outside the module.
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&m_engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        ApplicationWindow {
            width: 360; height: 640; visible: true
            Item {
                objectName: "globalcontainer"; anchors.fill: parent
                Button { objectName: "behind"; property int clicks: 0; anchors.fill: parent; onClicked: clicks++ }
            }
        })",
                      QUrl());
    m_window.reset(component.create());
    QVERIFY2(m_window, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(m_window.get());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    m_container = m_window->findChild<QQuickItem *>(QStringLiteral("globalcontainer"));
    m_behind = m_window->findChild<QQuickItem *>(QStringLiteral("behind"));
    QVERIFY(m_container && m_behind);
    ORNAVELMODEL::getInstance()->setCONTAINER_OBJECT(m_container);
}

void tst_components::cleanup()
{
    for (InformationBox *box : InformationBox::openBoxes())
        box->close();
    QTRY_VERIFY(InformationBox::openBoxes().isEmpty());
}

void tst_components::forms_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("icon");

    QTest::newRow("error") << true << QStringLiteral("Webserver Path Required.") << QStringLiteral("ERROR")
                           << QStringLiteral("AlertIcon");
    QTest::newRow("information") << false << QStringLiteral("Internet connection is not available.")
                                 << QStringLiteral("INFORMATION") << QStringLiteral("InfoIcon");
    QTest::newRow("empty message") << true << QString() << QStringLiteral("ERROR")
                                   << QStringLiteral("AlertIcon");
}

void tst_components::forms()
{
    QFETCH(bool, error);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, icon);

    InformationBox *box = error ? InformationBox::showError(message) : InformationBox::showInfo(message);
    QCOMPARE(box->title(), title);
    QCOMPARE(box->icon(), Icons::imageUrl(icon));
    QCOMPARE(InformationBox::openBoxes(), QList<InformationBox *>{box});
    QTRY_VERIFY(isShowing(box));

    QCOMPARE(child(box->popup(), "lblTitle")->property("text").toString(), title);
    QCOMPARE(child(box->popup(), "lblMessage")->property("text").toString(), message);
    QCOMPARE(child(box->popup(), "imgIcon")->property("source").toUrl(), Icons::imageUrl(icon));
    QVERIFY(child(box->popup(), "btnOK")->isVisible());
    QVERIFY(child(box->popup(), "btnClose")->isVisible());
    // Focus goes to the box once it is laid out, so Enter answers it.
    QTRY_VERIFY(child(box->popup(), "btnOK")->hasActiveFocus());
}

void tst_components::sizeAndPlace_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("short") << QStringLiteral("OK?");
    QTest::newRow("long") << QStringLiteral("A fault text that goes on. ").repeated(120);
}

void tst_components::sizeAndPlace()
{
    QFETCH(QString, message);
    InformationBox *box = InformationBox::showError(message);
    QTRY_VERIFY(isShowing(box));
    QQuickItem *item = popupItem(box);
    QVERIFY(item);
    QCOMPARE(item->width(), 230.0);
    QVERIFY(item->width() >= 200 && item->width() <= 250);
    QVERIFY(item->height() >= 130);
    // However long the message, the box and its OK button stay inside the container.
    QVERIFY(item->height() <= m_container->height());
    const QPointF boxCentre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF containerCentre =
        m_container->mapToScene(QPointF(m_container->width() / 2, m_container->height() / 2));
    QVERIFY(qAbs(boxCentre.x() - containerCentre.x()) <= 1);
    QVERIFY(qAbs(boxCentre.y() - containerCentre.y()) <= 1);
    QQuickItem *ok = child(box->popup(), "btnOK");
    const QRectF okInScene = ok->mapRectToScene(QRectF(0, 0, ok->width(), ok->height()));
    QVERIFY(QRectF(0, 0, m_container->width(), m_container->height()).contains(okInScene));
}

void tst_components::okRunsItsActionAfterTheBoxHasGone()
{
    bool ran = false;
    InformationBox *box = nullptr;
    box = InformationBox::showError(QStringLiteral("Session expired"), [&] {
        ran = true;
        QVERIFY(!InformationBox::openBoxes().contains(box));
    });
    QTRY_VERIFY(isShowing(box));
    QPointer<QObject> popup = box->popup();
    click(child(popup, "btnOK"));
    QVERIFY(ran);
    QTRY_VERIFY(!popup);
}

void tst_components::closeAndEscapeSkipTheAction_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("escape") << true;
}

void tst_components::closeAndEscapeSkipTheAction()
{
    QFETCH(bool, escape);
    bool ran = false;
    InformationBox *box = InformationBox::showError(QStringLiteral("Session expired"), [&] { ran = true; });
    QTRY_VERIFY(isShowing(box));
    QPointer<InformationBox> alive = box;
    if (escape)
        QTest::keyClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::Key_Escape);
    else
        click(child(box->popup(), "btnClose"));
    QTRY_VERIFY(!alive);
    QVERIFY(!ran);
    QVERIFY(InformationBox::openBoxes().isEmpty());
}

void tst_components::boxesStackAndBlockWhatIsBehind()
{
    InformationBox *lower = InformationBox::showError(QStringLiteral("first"));
    InformationBox *upper = InformationBox::showInfo(QStringLiteral("second"));
    QCOMPARE(InformationBox::openBoxes(), (QList<InformationBox *>{lower, upper}));
    QTRY_VERIFY(isShowing(lower) && isShowing(upper));

    // Both boxes are centred, so the upper one's OK sits where the lower one's does: a click
    // there answers the upper box only.
    click(child(upper->popup(), "btnOK"));
    QTRY_COMPARE(InformationBox::openBoxes(), QList<InformationBox *>{lower});
    QVERIFY(isShowing(lower));

    // Nothing behind a box takes input.
    const int clicksBefore = m_behind->property("clicks").toInt();
    QTest::mouseClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(m_behind->property("clicks").toInt(), clicksBefore);
    QVERIFY(isShowing(lower));

    // Enter answers the box with focus.
    QTRY_VERIFY(child(lower->popup(), "btnOK")->hasActiveFocus());
    QTest::keyClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::Key_Return);
    QTRY_VERIFY(InformationBox::openBoxes().isEmpty());
    QTest::mouseClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(m_behind->property("clicks").toInt(), clicksBefore + 1);
}

void tst_components::titledPanelSettings()
{
    QQmlComponent component(&m_engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Ornavel
        CustomTitleWindow {
            width: 300
            title: "Edit Connection"
            Label { objectName: "body"; text: "content" }
            controlBar: [ Button { objectName: "action"; text: "Save" } ]
        })",
                      QUrl(QStringLiteral("qrc:/tests/Panel.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    std::unique_ptr<QObject> object(component.create());
    auto *panel = qobject_cast<QQuickItem *>(object.get());
    QVERIFY2(panel, qPrintable(component.errorString()));
    QCOMPARE(component.errorString(), QString());
    panel->setParentItem(m_container);

    QCOMPARE(panel->property("showHeader").toBool(), true);
    QCOMPARE(panel->property("showCloseButton").toBool(), true);
    QCOMPARE(child(panel, "lblTitle")->property("text").toString(), QStringLiteral("Edit Connection"));
    QVERIFY(child(panel, "titleBar")->isVisible());
    QVERIFY(child(panel, "body")->isVisible());
    QVERIFY(child(panel, "controlBar")->isVisible());

    QSignalSpy closes(panel, SIGNAL(closeRequested()));
    QTRY_VERIFY(child(panel, "btnClose")->width() > 0);
    click(child(panel, "btnClose"));
    QCOMPARE(closes.count(), 1);

    panel->setProperty("showCloseButton", false);
    QVERIFY(!child(panel, "btnClose")->isVisible());
    QVERIFY(child(panel, "titleBar")->isVisible());
    panel->setProperty("showHeader", false);
    QVERIFY(!child(panel, "titleBar")->isVisible());
    QVERIFY(child(panel, "body")->isVisible());
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_components test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_components.moc"
