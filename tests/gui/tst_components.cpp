/*
 * Drives the InformationBox message boxes and the CustomTitleWindow panel with simulated mouse and
 * key events and checks what a user would see. One 360 by 640 window is built before the first
 * test and shared by all of them; its container item is handed to the model, and the boxes are
 * measured against it. A box test opens a box, waits until the popup reports that it is fully
 * open, answers it, and then waits for the objects to be destroyed. Leftover boxes are closed
 * after each test, because several tests compare the whole list of open boxes.
 */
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

// Searches the whole object tree below root, not just its direct children. A null root or an
// unknown name gives null, which click() reports; the box tests that dereference the result
// directly first wait for isShowing(), so that the popup is there.
QQuickItem *child(QObject *root, const char *objectName)
{
    if (!root)
        return nullptr;
    if (auto *found = root->findChild<QQuickItem *>(QString::fromLatin1(objectName)))
        return found;
    return nullptr;
}

// A popup is not itself a QQuickItem, so its geometry is read from the visual parent of its
// content item, which includes the padding. Null as long as there is no popup or no content item.
QQuickItem *popupItem(const InformationBox *box)
{
    auto *content = box->popup() ? box->popup()->property("contentItem").value<QQuickItem *>() : nullptr;
    return content ? content->parentItem() : nullptr;
}

// Sends the press through the window, so whatever lies on top at that point takes it. An item of
// 100 by 40 at scene position (20, 60) is pressed at (70, 80). A failing check returns from this
// helper, not from the test that called it.
void click(QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY(item->isVisible());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

// The popup's opened property turns true only when its enter transition has ended, so a test that
// has just shown a box polls this instead of checking it once.
bool isShowing(const InformationBox *box)
{
    return box->popup() && box->popup()->property("opened").toBool();
}

} // namespace

// Members are destroyed in reverse order, so the window goes before the engine its QML objects
// depend on. The two item pointers are borrowed from the window's object tree and must not be
// deleted.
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
    void aQuestionRunsOnlyOnItsConfirmButton_data();
    void aQuestionRunsOnlyOnItsConfirmButton();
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

// Runs once, ahead of all tests; if a check fails here, QTest runs none of them.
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
    // create() returns null when the QML does not compile, and the check below then prints the
    // component's error text.
    m_window.reset(component.create());
    QVERIFY2(m_window, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(m_window.get());
    // Clicks, focus and popup transitions need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    m_container = m_window->findChild<QQuickItem *>(QStringLiteral("globalcontainer"));
    m_behind = m_window->findChild<QQuickItem *>(QStringLiteral("behind"));
    QVERIFY(m_container && m_behind);
    // Must come before the first box is shown: sizeAndPlace() expects boxes to be sized and
    // centred by this item.
    ORNAVELMODEL::getInstance()->setCONTAINER_OBJECT(m_container);
}

// Runs after each test and each data row, also when one has failed half way with a box still open.
void tst_components::cleanup()
{
    for (InformationBox *box : InformationBox::openBoxes())
        box->close();
    // Polling keeps the event loop running, so closing that finishes later is still waited for.
    QTRY_VERIFY(InformationBox::openBoxes().isEmpty());
}

// The last column is the expected label of the confirm button. For a question it is also the label
// passed in; the other two kinds take no label and must come up with OK by themselves.
void tst_components::forms_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("okText");

    QTest::newRow("error") << "error" << QStringLiteral("Webserver Path Required.") << QStringLiteral("ERROR")
                           << QStringLiteral("AlertIcon") << "OK";
    QTest::newRow("information") << "info" << QStringLiteral("Internet connection is not available.")
                                 << QStringLiteral("INFORMATION") << QStringLiteral("InfoIcon") << "OK";
    QTest::newRow("empty message") << "error" << QString() << QStringLiteral("ERROR")
                                   << QStringLiteral("AlertIcon") << "OK";
    QTest::newRow("question") << "question"
                              << QStringLiteral("Drop table public.orders? This cannot be undone.")
                              << QStringLiteral("CONFIRMATION") << QStringLiteral("AlertIcon") << "Drop";
}

void tst_components::forms()
{
    QFETCH(QString, form);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, icon);
    QFETCH(QString, okText);

    // Any form other than error or info is shown as a question, here with an empty action since
    // nothing is answered.
    InformationBox *box = form == QLatin1String("error")  ? InformationBox::showError(message)
                          : form == QLatin1String("info") ? InformationBox::showInfo(message)
                                                          : InformationBox::showQuestion(message, okText, {});
    QCOMPARE(box->title(), title);
    QCOMPARE(box->icon(), Icons::imageUrl(icon));
    // Holds only if the previous test left no box behind, which cleanup() sees to.
    QCOMPARE(InformationBox::openBoxes(), QList<InformationBox *>{box});
    QTRY_VERIFY(isShowing(box));

    QCOMPARE(child(box->popup(), "lblTitle")->property("text").toString(), title);
    QCOMPARE(child(box->popup(), "lblMessage")->property("text").toString(), message);
    QCOMPARE(child(box->popup(), "imgIcon")->property("source").toUrl(), Icons::imageUrl(icon));
    QVERIFY(child(box->popup(), "btnOK")->isVisible());
    QCOMPARE(child(box->popup(), "btnOK")->property("text").toString(), okText);
    QVERIFY(child(box->popup(), "btnClose")->isVisible());
    // Only a question has a way out besides its confirm button and the close button.
    QCOMPARE(child(box->popup(), "btnCancel")->isVisible(), form == QLatin1String("question"));
    // Focus goes to the box once it is laid out, so Enter answers it.
    QTRY_VERIFY(child(box->popup(), "btnOK")->hasActiveFocus());
}

// A maxLines of 0 means the line count is not checked. The expected widths follow from three
// limits: 200 at least, 560 at most, and 90 % of the window. At 360 that last limit is 324, so it
// decides; at 1280 it would be 1152, so 560 decides.
void tst_components::sizeAndPlace_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<QString>("message");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("maxLines");

    const QString refused =
        QStringLiteral("The server 127.0.0.1:23781 refused the connection. Is the gateway "
                       "running on that port? Check the address in the settings.");
    // A width of 0: as wide as the text needs, no wider than 560.
    QTest::newRow("phone, a short word") << 360 << QStringLiteral("OK?") << 200.0 << 1;
    QTest::newRow("phone, an error: 90 % of the width") << 360 << refused << 324.0 << 0;
    QTest::newRow("tablet, an error: 560, in two lines") << 1280 << refused << 560.0 << 2;
    QTest::newRow("tablet, a sentence: what it needs, one line")
        << 1280 << QStringLiteral("The port must be a whole number from 1 to 65535.") << 0.0 << 1;
    // 27 characters repeated 120 times make 3240, far more than fits, which puts the height limit
    // to the test.
    QTest::newRow("tablet, a very long text")
        << 1280 << QStringLiteral("A fault text that goes on. ").repeated(120) << 560.0 << 0;
}

void tst_components::sizeAndPlace()
{
    QFETCH(int, windowWidth);
    QFETCH(QString, message);
    QFETCH(double, width);
    QFETCH(int, maxLines);
    auto *window = qobject_cast<QQuickWindow *>(m_window.get());
    window->resize(windowWidth, windowWidth > 1000 ? 800 : 640);
    // The container follows the window by its anchors, maybe a moment later. A box opened before
    // that would be measured against the old width.
    QTRY_COMPARE(m_container->width(), double(windowWidth));
    InformationBox *box = InformationBox::showError(message);
    QTRY_VERIFY(isShowing(box));
    QQuickItem *item = popupItem(box);
    QVERIFY(item);
    if (width > 0) {
        QCOMPARE(item->width(), width);
    } else {
        QVERIFY2(item->width() > 200 && item->width() < 560, qPrintable(QString::number(item->width())));
    }
    QVERIFY(item->width() <= 0.9 * windowWidth);
    QQuickItem *label = child(box->popup(), "lblMessage");
    if (maxLines > 0)
        QVERIFY2(label->property("lineCount").toInt() <= maxLines,
                 qPrintable(QString::number(label->property("lineCount").toInt())));
    QVERIFY(item->height() >= 130);
    // However long the message, the box and its OK button stay inside the container.
    QVERIFY(item->height() <= m_container->height());
    const QPointF boxCentre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF containerCentre =
        m_container->mapToScene(QPointF(m_container->width() / 2, m_container->height() / 2));
    // One pixel of tolerance allows for rounding: a box of odd width cannot be centred on a whole
    // pixel in a window of even width.
    QVERIFY(qAbs(boxCentre.x() - containerCentre.x()) <= 1);
    QVERIFY(qAbs(boxCentre.y() - containerCentre.y()) <= 1);
    QQuickItem *ok = child(box->popup(), "btnOK");
    // The container fills the window from its origin, so its own rectangle can be compared with
    // scene coordinates directly.
    const QRectF okInScene = ok->mapRectToScene(QRectF(0, 0, ok->width(), ok->height()));
    QVERIFY(QRectF(0, 0, m_container->width(), m_container->height()).contains(okInScene));
    // Back to the size the window was created with, which the tests without a resize of their own
    // count on.
    window->resize(360, 640);
}

void tst_components::aQuestionRunsOnlyOnItsConfirmButton_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("runs");
    QTest::newRow("confirm") << "btnOK" << true;
    QTest::newRow("cancel") << "btnCancel" << false;
    QTest::newRow("close button") << "btnClose" << false;
    QTest::newRow("escape") << "" << false;
}

// The action must run for the confirm button and for no other way out. The row without a button
// name sends the Escape key to the window instead of clicking.
void tst_components::aQuestionRunsOnlyOnItsConfirmButton()
{
    QFETCH(QString, answer);
    QFETCH(bool, runs);
    bool ran = false;
    InformationBox *box =
        InformationBox::showQuestion(QStringLiteral("End session 4711? This cannot be undone."),
                                     QStringLiteral("End Session"), [&] { ran = true; });
    QTRY_VERIFY(isShowing(box));
    // Answering destroys the box, so the raw pointer must not be used afterwards; the guarded
    // pointer turns null and shows when that has happened.
    QPointer<InformationBox> alive = box;
    if (answer.isEmpty())
        QTest::keyClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::Key_Escape);
    else
        click(child(box->popup(), answer.toLatin1().constData()));
    QTRY_VERIFY(!alive);
    // Read after the box is gone, so an action that ran late, during the closing, is noticed too.
    QCOMPARE(ran, runs);
}

// Fixes the order of events on OK: the box leaves the open list, then the action runs, then the
// popup is destroyed. An action can therefore open another box without meeting the old one in the
// list.
void tst_components::okRunsItsActionAfterTheBoxHasGone()
{
    bool ran = false;
    // Declared ahead of the call because the action captures it by reference and reads it later,
    // when it has been assigned. The action compares the address and never follows it.
    InformationBox *box = nullptr;
    box = InformationBox::showError(QStringLiteral("Session expired"), [&] {
        ran = true;
        QVERIFY(!InformationBox::openBoxes().contains(box));
    });
    QTRY_VERIFY(isShowing(box));
    QPointer<QObject> popup = box->popup();
    click(child(popup, "btnOK"));
    // Checked without waiting: the action has to run within the click itself, while the popup may
    // take longer to go.
    QVERIFY(ran);
    QTRY_VERIFY(!popup);
}

void tst_components::closeAndEscapeSkipTheAction_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("escape") << true;
}

// An error box may carry an action as well, and it belongs to the OK button alone.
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

// The open list is ordered from the oldest box to the newest, so the upper box is the last entry.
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
    // The point (20, 20) is on the button behind but beside the box: a box 200 wide, centred in
    // 360, spans 80 to 280. The click must neither reach the button nor close the box.
    QTest::mouseClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(m_behind->property("clicks").toInt(), clicksBefore);
    QVERIFY(isShowing(lower));

    // Enter answers the box with focus.
    QTRY_VERIFY(child(lower->popup(), "btnOK")->hasActiveFocus());
    QTest::keyClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::Key_Return);
    QTRY_VERIFY(InformationBox::openBoxes().isEmpty());
    QTest::mouseClick(qobject_cast<QQuickWindow *>(m_window.get()), Qt::LeftButton, {}, QPoint(20, 20));
    // The same click now counts, which proves that it was the box that held it back before.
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
    // The module import resolves through the path set in initTestCase(); a missing type shows up
    // here with its error text.
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    std::unique_ptr<QObject> object(component.create());
    auto *panel = qobject_cast<QQuickItem *>(object.get());
    QVERIFY2(panel, qPrintable(component.errorString()));
    QCOMPARE(component.errorString(), QString());
    // Sets the visual parent only, ownership stays with the unique_ptr. Without it the panel would
    // belong to no window and could not be clicked.
    panel->setParentItem(m_container);

    QCOMPARE(panel->property("showHeader").toBool(), true);
    QCOMPARE(panel->property("showCloseButton").toBool(), true);
    QCOMPARE(child(panel, "lblTitle")->property("text").toString(), QStringLiteral("Edit Connection"));
    QVERIFY(child(panel, "titleBar")->isVisible());
    QVERIFY(child(panel, "body")->isVisible());
    QVERIFY(child(panel, "controlBar")->isVisible());

    // The signal is declared in QML and has no C++ member to point to, so the spy takes it by its
    // signature.
    QSignalSpy closes(panel, SIGNAL(closeRequested()));
    // Before the layout has run the button has no width, and its computed centre would be off.
    QTRY_VERIFY(child(panel, "btnClose")->width() > 0);
    click(child(panel, "btnClose"));
    QCOMPARE(closes.count(), 1);

    panel->setProperty("showCloseButton", false);
    QVERIFY(!child(panel, "btnClose")->isVisible());
    // The title bar outlasts both the click and the hidden button: the panel merely emits
    // closeRequested and leaves the closing to whoever listens.
    QVERIFY(child(panel, "titleBar")->isVisible());
    panel->setProperty("showHeader", false);
    QVERIFY(!child(panel, "titleBar")->isVisible());
    QVERIFY(child(panel, "body")->isVisible());
}

// Written out because the style has to be chosen before any Controls QML is loaded, and the
// application object has to exist before the test object, which holds a QML engine.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_components test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_components.moc"
