/*
 * Drives the connections screen in a real window against a scripted server and checks both what
 * the user sees and what is sent. A test starts the fixture with the first list reply, sets the
 * replies for later calls, acts through mouse input, then compares the rows, the shared model's
 * current view, the open message boxes and the recorded requests. A reply has to be set before the
 * action that asks for it. Requests and redraws arrive through the event loop, so most results are
 * waited for, while immediate checks state that something must already hold when the input call
 * returns.
 */
#include "ConnectionsTest.h"
#include "events/AppEventDispatcher.h"
#include "events/ConnectionEvent.h"
#include "ui/renderer/ConnectionsListRenderer.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QTimer>

using namespace connectionstest;
using namespace guitest;

namespace {
// Tests address these by position, so the order matters: rows 0, 1 and 2 carry ids 11, 12 and 13.
// The second has nothing but a name, to show how empty fields are left out, and the third lacks a
// user and a port.
const QStringList threeProfiles = {
    profileXml(11, QStringLiteral("Sales"), QStringLiteral("sales.db"), QStringLiteral("ann"),
               QStringLiteral("db1.example"), QStringLiteral("5432"), QStringLiteral("PG")),
    profileXml(12, QStringLiteral("Only a name")),
    profileXml(13, QStringLiteral("Archive"), QStringLiteral("archive"), {}, QStringLiteral("db2.example"),
               {}, QStringLiteral("SQLITE")),
};
} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills a table
// first, and the slot of the same name then runs once for each row of it.
class tst_connections final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void descriptions_data();
    void descriptions();
    void rowsInOrderInEachState();
    void emptyFailedAndLoadingListsSaySo();
    void deleteConfirmation_data();
    void deleteConfirmation();
    void unsavedProfileIsNotDeleted();
    void addAfterEditOpensAFreshProfile();
    void connectSendsTheProfileForItsSchemas();
    void toolbarButtonsActOnPress();
    void titleShowsWholeBesideEveryAction_data();
    void titleShowsWholeBesideEveryAction();
    void pullDownRefreshes();
    void aRowsToolTipCoversNoOtherRow();
    void sessionErrorLeadsToLoginOnlyOnOk_data();
    void sessionErrorLeadsToLoginOnlyOnOk();
    void offlineRequestIsRefused();
    void exitEndsTheApplication();
    void logOutEndsTheSession_data();
    void logOutEndsTheSession();
    void editEventSavesLikeCreate();

private:
    /// Removes the row and answers yes in its confirmation.
    void confirmDelete(int row)
    {
        // The row is looked up at the moment of the call, so the list has to be loaded first;
        // callers wait for the row count before they come here.
        click(Fixture::inRow(f->rows().value(row), "btnRemoveConnection"));
        auto *popup = f->window()->findChild<QObject *>(QStringLiteral("deleteCallout"));
        QVERIFY(popup);
        // The callout is found by name whether or not it is open, so its state is awaited before
        // the press on its button.
        QTRY_VERIFY(popup->property("opened").toBool());
        click(popup->findChild<QQuickItem *>(QStringLiteral("btnYes")));
    }

    // Holds the server, window and navigator of the running test. It is set only between init()
    // and cleanup().
    std::unique_ptr<Fixture> f;
};

// Qt Test calls this before each test and before each row of a data table, so a row starts with
// its own fixture and sees no replies or requests set by the row before.
void tst_connections::init()
{
    f = std::make_unique<Fixture>();
}

// Runs after a failed test as well. Resetting here ends the fixture before the next one is made;
// assigning in init() alone would build the new one while the old still lived.
void tst_connections::cleanup()
{
    f.reset();
}

// The rows fix the line format: database, user and host lines each end in a break, the port line
// comes last without one, and an empty field drops its whole line. The short text is the database
// line alone.
void tst_connections::descriptions_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shortText");
    QTest::addColumn<QString>("fullText");

    QTest::newRow("every field") << "db"
                                 << "ann"
                                 << "h"
                                 << "1521"
                                 << "Database : db\n"
                                 << "Database : db\nUser : ann\nHost : h\nPort : 1521";
    QTest::newRow("every optional field empty") << ""
                                                << ""
                                                << ""
                                                << ""
                                                << ""
                                                << "";
    // With the port missing, the host line is the last one and keeps its break, so the text ends
    // in "Host : h\n".
    QTest::newRow("no port ends with the host line's break") << "db"
                                                             << "ann"
                                                             << "h"
                                                             << ""
                                                             << "Database : db\n"
                                                             << "Database : db\nUser : ann\nHost : h\n";
    // The port is handled as text, so "x1" passes through unchanged. Without a database the short
    // text is empty even though the full one is not.
    QTest::newRow("only the port") << ""
                                   << ""
                                   << ""
                                   << "x1"
                                   << ""
                                   << "Port : x1";
}

// Tests the renderer by itself, with no window or server involved.
void tst_connections::descriptions()
{
    QFETCH(QString, database);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, shortText);
    QFETCH(QString, fullText);
    const QSharedPointer<ConnectionInfoVO> profile = ConnectionInfoVO::create();
    profile->setCONNECTION_NAME(QStringLiteral("P"));
    profile->setDB_NAME(database);
    profile->setDB_USER_NAME(user);
    profile->setDB_HOST_NAME(host);
    profile->setDB_PORT_ID(port);

    ConnectionsListRenderer renderer;
    // The renderer gets a plain pointer, so the shared pointer above has to stay alive while it is
    // read. Being declared earlier, it is also destroyed later than the renderer.
    renderer.setRecord(profile.data());
    QCOMPARE(renderer.title(), QStringLiteral("P"));
    QCOMPARE(renderer.shortDescription(), shortText);
    QCOMPARE(renderer.fullDescription(), fullText);
    // A row given something that is not a profile shows nothing.
    renderer.setRecord(&renderer);
    // The title was "P" a moment ago, so an empty one proves that the former profile's text is
    // dropped and not kept.
    QCOMPARE(renderer.title(), QString());
    QCOMPARE(renderer.fullDescription(), QString());
}

// Walks one list through the normal, hovered and selected looks, then moves the selection to see
// the first row fall back to its short form.
void tst_connections::rowsInOrderInEachState()
{
    f->start(listXml(threeProfiles));
    QTRY_COMPARE(f->rows().size(), 3);
    const QList<QQuickItem *> rows = f->rows();
    QCOMPARE(Fixture::textIn(rows[0], "lblTitle"), QStringLiteral("Sales"));
    QCOMPARE(Fixture::textIn(rows[1], "lblTitle"), QStringLiteral("Only a name"));
    QCOMPARE(Fixture::textIn(rows[2], "lblTitle"), QStringLiteral("Archive"));
    QCOMPARE(Fixture::textIn(rows[0], "lblDatabaseType"), QStringLiteral("PG"));

    // Normal and hovered: the short description, in the theme's text colour.
    QCOMPARE(Fixture::textIn(rows[0], "lblDescription"), QStringLiteral("Database : sales.db"));
    // Mouse events take window coordinates, so a point 20 pixels inside the row's left edge, at
    // half its height, is mapped to the scene.
    const QPointF over = rows[0]->mapToScene(QPointF(20, rows[0]->height() / 2));
    QTest::mouseMove(f->window(), over.toPoint());
    QCOMPARE(Fixture::textIn(rows[0], "lblDescription"), QStringLiteral("Database : sales.db"));
    QVERIFY(rows[0]->property("textColor").value<QColor>() != QColor(Qt::white));
    QCOMPARE(Fixture::textIn(rows[1], "lblDescription"), QString());

    // Selected: the full description in white, with the outline.
    click(Fixture::inRow(rows[0], "lblTitle"));
    QTRY_VERIFY(rows[0]->property("selected").toBool());
    QCOMPARE(Fixture::textIn(rows[0], "lblDescription"),
             QStringLiteral("Database : sales.db\nUser : ann\nHost : db1.example\nPort : 5432"));
    QCOMPARE(rows[0]->property("textColor").value<QColor>(), QColor(QStringLiteral("#FFFFFF")));
    QCOMPARE(Fixture::inRow(rows[0], "lblTitle")->property("color").value<QColor>(), QColor(Qt::white));
    QCOMPARE(rows[0]->property("border").value<QObject *>()->property("color").value<QColor>(),
             QColor(QStringLiteral("#438BA7")));

    // A name-only profile shows only its name, selected too; selection moves.
    click(Fixture::inRow(rows[1], "lblTitle"));
    QTRY_VERIFY(rows[1]->property("selected").toBool());
    QVERIFY(!rows[0]->property("selected").toBool());
    QCOMPARE(Fixture::textIn(rows[1], "lblDescription"), QString());
    // The label is hidden and not merely blank, so a profile without details has no empty
    // description line showing.
    QVERIFY(!Fixture::inRow(rows[1], "lblDescription")->isVisible());
    QCOMPARE(Fixture::textIn(rows[0], "lblDescription"), QStringLiteral("Database : sales.db"));

    // The profiles are the list's own, filled from the reply, with the user's id.
    const RecordList *list = ORNAVELMODEL::getInstance()->CONNECTIONS();
    // Items 0 and 2 of the model are compared with the first and third profile sent, which ties
    // the model's order to the order of the reply.
    QCOMPARE(list->itemAt<ConnectionInfoVO>(0)->CONNECTION_ID(), 11.0);
    QCOMPARE(list->itemAt<ConnectionInfoVO>(2)->USERGUID(), 7);
}

// Takes the screen through its four states in turn: empty, loading, filled and failed, then filled
// again by a retry. In each one the messages of the other states must be absent.
void tst_connections::emptyFailedAndLoadingListsSaySo()
{
    f->start(listXml({}));
    // These checks do not wait, so they count on start() returning with the empty list already
    // shown. A control that is not on the screen comes back from control() as null.
    QVERIFY(f->control("lblNoConnections"));
    QCOMPARE(f->control("lblNoConnections")->property("text").toString(),
             QStringLiteral("No connections yet: add one"));
    QVERIFY(!f->control("connectionsProgress"));
    QVERIFY(!f->control("lblConnectionsFailed"));

    // While the next list is on its way: empty, with progress, and no empty-list message.
    f->server.setReply(getConnections, listXml(threeProfiles), 600);
    click(f->control("btnRefreshConnectionList"));
    ConnectionsComponent *screen = f->navigator()->dlgConnections();
    QVERIFY(screen->loading());
    QCOMPARE(screen->count(), 0);
    QVERIFY(f->control("connectionsProgress"));
    QVERIFY(!f->control("lblNoConnections"));
    QTRY_COMPARE(f->rows().size(), 3);
    QVERIFY(!screen->loading());
    QVERIFY(!f->control("connectionsProgress"));
    QVERIFY(!f->control("lblNoConnections"));
    // One request, for the refresh alone: what start() itself caused is not in the count. Other
    // tests rely on this when they expect no requests at all.
    QCOMPARE(f->server.requestCount(getConnections), 1);
    QCOMPARE(f->server.lastRequest(getConnections).argumentText(QStringLiteral("userId")),
             QStringLiteral("7"));

    // An error reply is no empty list: the screen says the list could not be loaded, and a retry
    // brings it.
    f->server.setReply(getConnections, errorXml(QStringLiteral("Store unavailable"), QStringLiteral("3")));
    click(f->control("btnRefreshConnectionList"));
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Store unavailable")});
    closeAllBoxes();
    QCOMPARE(screen->count(), 0);
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    QTRY_VERIFY(f->control("lblConnectionsFailed"));
    QCOMPARE(f->control("lblConnectionsFailed")->property("text").toString(),
             QStringLiteral("The connections could not be loaded."));
    QVERIFY(!f->control("lblNoConnections"));
    // Replaces the error reply before the retry is pressed; otherwise the retry would fail in the
    // same way.
    f->server.setReply(getConnections, listXml(threeProfiles));
    click(f->control("btnRetryConnections"));
    QTRY_COMPARE(f->rows().size(), 3);
    QVERIFY(!f->control("lblConnectionsFailed"));
    QVERIFY(!f->control("lblNoConnections"));
}

// Besides the two buttons, "outside" stands for a press beside the callout. It is no control's
// name, so the test treats it separately.
void tst_connections::deleteConfirmation_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("yes") << "btnYes";
    QTest::newRow("no") << "btnNo";
    QTest::newRow("press outside") << "outside";
}

// Only "yes" may reach the server. The test first checks where the callout opens, then gives the
// answer, and leaves early for the two answers that cancel.
void tst_connections::deleteConfirmation()
{
    QFETCH(QString, answer);
    f->start(listXml(threeProfiles));
    QTRY_COMPARE(f->rows().size(), 3);
    f->server.setReply(deleteConnection, QStringLiteral("<Result/>"));
    // The list reply for after the deletion omits the third profile, so the drop from three rows
    // to two matches what the server would then hold.
    f->server.setReply(getConnections, listXml({threeProfiles[0], threeProfiles[1]}));

    QQuickItem *remove = Fixture::inRow(f->rows()[2], "btnRemoveConnection");
    click(remove);
    auto *popup = f->window()->findChild<QObject *>(QStringLiteral("deleteCallout"));
    QVERIFY(popup);
    QTRY_VERIFY(popup->property("opened").toBool());
    // The parent of a popup's content item is the popup's whole visual item, so the position and
    // size measured below include the padding around the content.
    QQuickItem *callout = popup->property("contentItem").value<QQuickItem *>()->parentItem();
    // Anchored at the remove button: just below it, its right edge near the button's.
    const QRectF button = remove->mapRectToScene(QRectF(0, 0, remove->width(), remove->height()));
    const QPointF topLeft = callout->mapToScene(QPointF(0, 0));
    // Two placements pass: directly below the button, or above it when there is no overlap beyond
    // 2 pixels. For a button from 60 to 100, a callout starting at 101 passes, and so does one 50
    // high starting at 12, since it ends at 62.
    QVERIFY2(qAbs(topLeft.y() - button.bottom()) < 2 || topLeft.y() + callout->height() <= button.top() + 2,
             "the confirmation sits at the button");
    QVERIFY(qAbs(topLeft.x() + callout->width() - button.right()) < 12);

    if (answer == QLatin1String("outside")) {
        // The point is fixed in window coordinates and has to stay clear of the callout, or this
        // row would no longer test a press outside.
        QTest::mouseClick(f->window(), Qt::LeftButton, {}, QPoint(20, 80));
    } else {
        click(popup->findChild<QQuickItem *>(answer));
    }
    QTRY_VERIFY(!popup->property("visible").toBool());
    if (answer != QLatin1String("btnYes")) {
        // A request that must not happen cannot be waited for, so a short fixed pause gives a
        // wrongly sent one time to arrive before the count is read.
        QTest::qWait(100);
        QCOMPARE(f->server.requests().size(), 0);
        QCOMPARE(f->rows().size(), 3);
        // The press outside only closed the confirmation: nothing under it was selected.
        for (QQuickItem *row : f->rows())
            QVERIFY(!row->property("selected").toBool());
        return;
    }
    QVERIFY(f->server.waitForRequests(deleteConnection, 1));
    const auto request = f->server.lastRequest(deleteConnection);
    // The third row was removed, so id 13 has to be sent. The name and user id show that the
    // request carries the profile's fields and not the id alone.
    QCOMPARE(request.field(QStringLiteral("connection"), QStringLiteral("CONNECTION_ID")),
             QStringLiteral("13"));
    QCOMPARE(request.field(QStringLiteral("connection"), QStringLiteral("CONNECTION_NAME")),
             QStringLiteral("Archive"));
    QCOMPARE(request.field(QStringLiteral("connection"), QStringLiteral("USERGUID")), QStringLiteral("7"));
    // Refreshed in place.
    QVERIFY(f->server.waitForRequests(getConnections, 1));
    QTRY_COMPARE(f->rows().size(), 2);
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    QVERIFY(openMessages().isEmpty());
}

// A profile with id 0 has no stored counterpart. Even after a yes nothing is sent, neither a
// deletion nor a refresh of the list.
void tst_connections::unsavedProfileIsNotDeleted()
{
    f->start(listXml({profileXml(0, QStringLiteral("Never stored"))}));
    QTRY_COMPARE(f->rows().size(), 1);
    confirmDelete(0);
    QTest::qWait(100);
    QCOMPARE(f->server.requests().size(), 0);
}

// Edit and create share one details component, so this order shows whether anything of the edited
// profile is left behind when a new one is begun.
void tst_connections::addAfterEditOpensAFreshProfile()
{
    f->start(listXml(threeProfiles));
    QTRY_COMPARE(f->rows().size(), 3);
    ConnectionDetailsComponent *details = nullptr;

    press(Fixture::inRow(f->rows()[0], "btnEditConnection"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDetailsDialog);
    // The pointer is kept and read again after the second opening, which relies on the navigator
    // using the same component for both.
    details = f->navigator()->dlgConnectionDetails();
    QCOMPARE(details->currentState(), QStringLiteral("Edit"));
    // A copy of the list's profile, which the list keeps as it was stored until a save.
    QVERIFY(details->connectionvo() != ORNAVELMODEL::getInstance()->CONNECTIONS()->at(0));
    QTRY_COMPARE(f->control("txtConnectionName")->property("text").toString(), QStringLiteral("Sales"));

    click(f->control("btnBack"));
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    // Leaving the details by the back button saves nothing and does not reload the list either.
    QCOMPARE(f->server.requests().size(), 0);
    press(f->control("btnAddConnection"));
    QCOMPARE(details->currentState(), QStringLiteral("Create"));
    QCOMPARE(f->control("lblHeading")->property("text").toString(), QStringLiteral("Create Connection"));
    // A fresh profile starts on the first type the server serves, with only that type's inputs.
    QCOMPARE(details->connectionvo()->DB_TYPE_CD(), QStringLiteral("SQLITE"));
    QVERIFY(typeChosen(f->navigator(), "btnDatabaseTypeSQLITE"));
    for (const char *name : {"txtConnectionName", "txtConnectionDescription", "txtDatabaseName"})
        QVERIFY2(f->control(name)->property("text").toString().isEmpty(), name);
    // These inputs belong to other database types. They have to be absent altogether, not just
    // empty, while SQLITE is the chosen type.
    for (const char *name :
         {"txtDatabaseTypeName", "txtHostName", "txtPortId", "txtUserName", "txtUserPassword"})
        QVERIFY2(!f->control(name), name);
    QVERIFY(details->connectionvo() != ORNAVELMODEL::getInstance()->CONNECTIONS()->at(0));
}

void tst_connections::connectSendsTheProfileForItsSchemas()
{
    f->start(listXml(threeProfiles));
    QTRY_COMPARE(f->rows().size(), 3);
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Cleared first so that the true value checked after the press can only come from connecting.
    model->setIS_REFRESH_DATA(false);
    // Whatever the reply, the request is what counts here.
    f->server.setReply(schemasName, QStringLiteral("<Schemas/>"));

    press(Fixture::inRow(f->rows()[1], "btnConnectDatabase"));
    QVERIFY(model->IS_REFRESH_DATA());
    // Connecting hands on the list's own profile object, while editing works on a copy.
    QCOMPARE(model->CONNECTION_VO(), model->CONNECTIONS()->at(1));
    QVERIFY(f->server.waitForRequests(schemasName, 1));
    const auto request = f->server.lastRequest(schemasName);
    QCOMPARE(request.field(QStringLiteral("connection"), QStringLiteral("CONNECTION_ID")),
             QStringLiteral("12"));
    QCOMPARE(request.field(QStringLiteral("connection"), QStringLiteral("CONNECTION_NAME")),
             QStringLiteral("Only a name"));
    // The empty schema list set above ends in this error box. It is awaited so that the reply has
    // been dealt with before the fixture goes away.
    QTRY_COMPARE(openMessages(),
                 QStringList{QStringLiteral("ERROR:Error Occured While getting Schemas list.")});
}

// Press and release are sent separately here, to tell an action taken on the press from one taken
// on a full click.
void tst_connections::toolbarButtonsActOnPress()
{
    f->start(listXml({}));
    const QPointF centre = [this] {
        QQuickItem *refresh = f->control("btnRefreshConnectionList");
        return refresh->mapToScene(QPointF(refresh->width() / 2, refresh->height() / 2));
    }();
    QTest::mousePress(f->window(), Qt::LeftButton, {}, centre.toPoint());
    // The button is still held down at this point, so a request arriving now was caused by the
    // press alone.
    QVERIFY(f->server.waitForRequests(getConnections, 1));
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());
    // Allows time for a second request caused by the release; the count has to remain 1.
    QTest::qWait(50);
    QCOMPARE(f->server.requestCount(getConnections), 1);

    QQuickItem *settings = f->control("btnSettings");
    QTest::mousePress(f->window(), Qt::LeftButton, {},
                      settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint());
    // Read before the release and without waiting, so the view must change within the press
    // itself.
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::SettingsDialog);
    QTest::mouseRelease(f->window(), Qt::LeftButton);
}

// A width of 360 puts the title on its own line, while 640 and 1280 leave room for it beside the
// actions. The landscape row shows that the width decides this, not the kind of device.
void tst_connections::titleShowsWholeBesideEveryAction_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("ownLine");
    QTest::newRow("phone") << QSize(360, 640) << true;
    QTest::newRow("phone, landscape") << QSize(640, 360) << false;
    QTest::newRow("tablet") << QSize(1280, 800) << false;
}

void tst_connections::titleShowsWholeBesideEveryAction()
{
    QFETCH(QSize, size);
    QFETCH(bool, ownLine);
    f->start(listXml(threeProfiles));
    f->window()->resize(size);
    // A resize takes effect through window events, so the content has to reach the new size before
    // anything is measured.
    QTRY_COMPARE(f->window()->contentItem()->size(), QSizeF(size));
    QQuickItem *title = f->control("lblScreenTitle");
    QVERIFY(title);
    QTRY_COMPARE(title->property("text").toString(), QStringLiteral("Connections"));
    QVERIFY(!title->property("truncated").toBool());
    const QRectF titleBox = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
    // "btnLogOut" and "btnLogout" are two different buttons whose names differ only in case: the
    // first ends the session and the second ends the application.
    for (const char *name : {"btnAddConnection", "btnRefreshConnectionList", "btnServer", "btnSettings",
                             "btnLogOut", "btnLogout"}) {
        QQuickItem *action = f->control(name);
        QVERIFY2(action, name);
        const QRectF box = action->mapRectToScene(QRectF(0, 0, action->width(), action->height()));
        QVERIFY2(QRectF(QPointF(0, 0), QSizeF(size)).contains(box), name);
        QVERIFY2(!box.intersects(titleBox), name);
    }
    // On a narrow screen the title goes under the actions; otherwise it shares their line.
    QCOMPARE(titleBox.top() >= 48, ownLine);
}

// Performs the gesture by hand: press near the top of the list, drag down, wait for the hint,
// release.
void tst_connections::pullDownRefreshes()
{
    f->start(listXml(threeProfiles));
    QTRY_COMPARE(f->rows().size(), 3);
    QQuickItem *list = f->control("lstConnections");
    const QPoint start = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
    QTest::mousePress(f->window(), Qt::LeftButton, {}, start);
    // Thirty moves of 10 pixels, each after 16 ms, make a drag of 300 pixels in about half a
    // second. The list needs a run of moves to recognise a drag, which one jump to the end would
    // not give.
    for (int dy = 10; dy <= 300; dy += 10) {
        QTest::mouseMove(f->window(), start + QPoint(0, dy), 16);
    }
    // The hint is checked while the button is still down, since it belongs to the pull and not to
    // the reload that follows.
    QTRY_VERIFY(f->control("lblPullToRefresh"));
    QTest::mouseRelease(f->window(), Qt::LeftButton, {}, start + QPoint(0, 300));
    QVERIFY(f->server.waitForRequests(getConnections, 1));
    QTRY_COMPARE(f->rows().size(), 3);
}

// Code 1 is tried on two operations to show that the reaction does not depend on the call. Code 6
// is the counterexample: same message, but no way to the login.
void tst_connections::sessionErrorLeadsToLoginOnlyOnOk_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("code");
    QTest::newRow("list, code 1") << getConnections << "1";
    QTest::newRow("delete, code 1") << deleteConnection << "1";
    QTest::newRow("list, code 6") << getConnections << "6";
}

void tst_connections::sessionErrorLeadsToLoginOnlyOnOk()
{
    QFETCH(QString, operation);
    QFETCH(QString, code);
    f->start(listXml(threeProfiles));
    QTRY_COMPARE(f->rows().size(), 3);
    f->server.setReply(operation, errorXml(QStringLiteral("Session expired"), code));
    if (operation == deleteConnection) {
        confirmDelete(0);
    } else {
        click(f->control("btnRefreshConnectionList"));
    }
    QTRY_COMPARE(openMessages(), QStringList{QStringLiteral("ERROR:Session expired")});
    // While the box is open the view must not have moved yet. Only pressOk() below may lead to the
    // login, and only for code 1.
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    pressOk();
    QTRY_VERIFY(InformationBox::openBoxes().isEmpty());
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(),
             code == QLatin1String("1") ? ViewNames::LoginDialog : ViewNames::ConnectionsDialog);
}

void tst_connections::offlineRequestIsRefused()
{
    f->start(listXml(threeProfiles));
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // The device reports no network: nothing is sent.
    model->setIsInternetConnectionAvailable(false);
    click(f->control("btnRefreshConnectionList"));
    // Compared without waiting: the refusal is decided before any request is made, so the box is
    // already open when the click returns.
    QCOMPARE(openMessages(),
             QStringList{QStringLiteral("INFORMATION:Internet connection is not available.")});
    QCOMPARE(f->server.requestCount(getConnections), 0);
    closeAllBoxes();
    // Back online, the same tap goes out.
    model->setIsInternetConnectionAvailable(true);
    click(f->control("btnRefreshConnectionList"));
    QVERIFY(f->server.waitForRequests(getConnections, 1));
}

// Runs a real event loop, because ending the application is visible only as exec() returning.
void tst_connections::exitEndsTheApplication()
{
    f->start(listXml(threeProfiles));
    // The zero timer fires once exec() is running. Pressing the button before that would ask a
    // loop to quit that has not started, and exec() would then not return.
    QTimer::singleShot(0, this, [this] { press(f->control("btnLogout")); });
    // Limits the wait to ten seconds. If the button does not end the loop, exec() returns 3 and
    // the comparison fails instead of the test hanging.
    QTimer::singleShot(10000, this, [] { QCoreApplication::exit(3); });
    QCOMPARE(QGuiApplication::exec(), 0);
    QCOMPARE(ORNAVELMODEL::getInstance()->USER_INFO()->USER_ID(), 0);
    QCOMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::LoginDialog);
}

// Hovers the three buttons of the middle row in turn and compares each tip with all three buttons
// of both neighbours, six rectangles for each tip.
void tst_connections::aRowsToolTipCoversNoOtherRow()
{
    f->start(listXml(threeProfiles));
    QTRY_COMPARE(f->rows().size(), 3);
    const QList<QQuickItem *> rows = f->rows();
    for (const char *name : {"btnConnectDatabase", "btnEditConnection", "btnRemoveConnection"}) {
        // The middle row: a tip above or below it would lie over its neighbours' buttons.
        QQuickItem *button = Fixture::inRow(rows[1], name);
        QVERIFY(button);
        QTest::mouseMove(f->window(),
                         button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        // Whichever tooltip the button shows: the one pop-up item in the window's overlay.
        const auto shownPopups = [this] {
            QList<QQuickItem *> shown;
            for (QQuickItem *layer : f->window()->contentItem()->childItems()) {
                // The overlay is recognised by its class name, which avoids depending on a private
                // Qt header.
                if (!layer->inherits("QQuickOverlay"))
                    continue;
                for (QQuickItem *popup : layer->childItems()) {
                    // A tip that is still fading in or out is not counted, so its rectangle is
                    // read only once it is fully shown.
                    if (popup->isVisible() && popup->opacity() > 0.99)
                        shown << popup;
                }
            }
            return shown;
        };
        // Exactly one popup is required, so the first entry taken below is sure to exist and to be
        // the tip of this button.
        QTRY_COMPARE_WITH_TIMEOUT(shownPopups().size(), 1, 3000);
        QQuickItem *tipItem = shownPopups().constFirst();
        const QRectF tipRect = tipItem->mapRectToScene(QRectF(0, 0, tipItem->width(), tipItem->height()));
        for (QQuickItem *other : {rows[0], rows[2]}) {
            for (const char *control : {"btnConnectDatabase", "btnEditConnection", "btnRemoveConnection"}) {
                QQuickItem *item = Fixture::inRow(other, control);
                const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                QVERIFY2(!tipRect.intersects(rect),
                         qPrintable(QStringLiteral("%1's tip over %2").arg(name, control)));
            }
        }
        // Within the window.
        QVERIFY(QRectF(0, 0, f->window()->width(), f->window()->height()).contains(tipRect));
        // Moves the pointer to the window's lower left corner, off the buttons, and waits for the
        // tip to go. Otherwise the next button could find the old tip still counted.
        QTest::mouseMove(f->window(), QPoint(2, f->window()->height() - 2));
        QTRY_VERIFY(shownPopups().isEmpty());
    }
}

// The rows cover a logout that works, one that the server answers with a fault, and a server that
// has none. The user must end up at the login in each case.
void tst_connections::logOutEndsTheSession_data()
{
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("fails");
    QTest::newRow("a server that offers logout") << true << false;
    QTest::newRow("a server whose logout fails") << true << true;
    QTest::newRow("a server without logout") << false << false;
}

void tst_connections::logOutEndsTheSession()
{
    QFETCH(bool, offered);
    QFETCH(bool, fails);
    const QString logout = QStringLiteral("logout");
    f->server.setOffersLogout(offered);
    if (fails)
        f->server.setFault(logout, QStringLiteral("not now"));
    else
        f->server.setReply(logout, QStringLiteral("<Result/>"));
    // Set before start(), so that the first list reply already hands out the cookie and the
    // refresh below can show it coming back.
    f->server.addReplyHeader(getConnections, "Set-Cookie", "ornavel_session=abc123; Path=/; HttpOnly");
    f->start(listXml(threeProfiles));
    QTRY_COMPARE(f->rows().size(), 3);
    click(f->control("btnRefreshConnectionList"));
    QVERIFY(f->server.waitForRequests(getConnections, 1));
    // Only the name and value return to the server; the path and HttpOnly parts are instructions
    // to the client.
    QCOMPARE(f->server.lastRequest(getConnections).header("Cookie"), QByteArray("ornavel_session=abc123"));
    QTRY_VERIFY(!ORNAVELMODEL::getInstance()->showbusycursor());

    press(f->control("btnLogOut"));
    if (offered) {
        // The server is told, with the session it is to end.
        QVERIFY(f->server.waitForRequests(logout, 1));
        QCOMPARE(f->server.lastRequest(logout).header("Cookie"), QByteArray("ornavel_session=abc123"));
        // The call has no arguments, so the cookie alone tells the server which session to end.
        QCOMPARE(f->server.lastRequest(logout).argumentNames(), QStringList());
    }
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::LoginDialog);
    // A failed logout is not reported to the user either; this holds for the row with the fault as
    // well.
    QCOMPARE(openMessages(), QStringList());
    QCOMPARE(f->server.requestCount(logout), offered ? 1 : 0);
    // The user name stays filled in for the next login, while the password is cleared.
    QCOMPARE(f->control("txtUserName")->property("text").toString(), QStringLiteral("scott"));
    QCOMPARE(f->control("txtPassword")->property("text").toString(), QString());
    QCOMPARE(ORNAVELMODEL::getInstance()->USER_INFO()->USER_ID(), 0);

    // Whatever the server said, the session's cookie is gone: the next call goes without it.
    f->server.clearRequests();
    Utilities::getConnections();
    QVERIFY(f->server.waitForRequests(getConnections, 1));
    QCOMPARE(f->server.lastRequest(getConnections).header("Cookie"), QByteArray());
}

// Raises the event directly, as no button leads to it, and expects what saving a new profile does:
// a create request, the return to the list and a reload.
void tst_connections::editEventSavesLikeCreate()
{
    // No screen raises it, but a caller that does gets the create reaction.
    f->start(listXml(threeProfiles));
    // The details are opened first so that the list view checked at the end is one the save has to
    // come back to.
    f->navigator()->DisplayConnectionDetailsDialog();
    f->server.setReply(createConnection, QStringLiteral(R"(<Result ConnectionId="12"/>)"));
    const QSharedPointer<ConnectionInfoVO> profile =
        ORNAVELMODEL::getInstance()->CONNECTIONS()->shared(1).objectCast<ConnectionInfoVO>();
    AppEventDispatcher::getInstance()->raise<ConnectionEvent>(ConnectionEvent::EVENT_CONNECTION,
                                                              ConnectionEvent::EVENT_EDIT_CONNECTON, profile);
    QVERIFY(f->server.waitForRequests(createConnection, 1));
    QCOMPARE(f->server.lastRequest(createConnection)
                 .field(QStringLiteral("connection"), QStringLiteral("CONNECTION_ID")),
             QStringLiteral("12"));
    QTRY_COMPARE(ORNAVELMODEL::getInstance()->CURRENT_VIEW(), ViewNames::ConnectionsDialog);
    QVERIFY(f->server.waitForRequests(getConnections, 1));
}

// Written out in place of Qt Test's ready-made main because the hover setting and the style have
// to be in force before any controls are loaded. The result is 0 only when no test failed.
int main(int argc, char *argv[])
{
    // Hover as with a mouse, which the offscreen platform does not offer by itself: tooltips show.
    qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_connections test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_connections.moc"
