/*
 * Drives the real application through its screens at three window sizes and saves one picture of
 * each combination. Qt Test calls render() once for each row that render_data() adds; render()
 * puts data into the shared model, has the navigator open the screen, resizes the window, waits
 * for it to settle and grabs it. One application, window and model serve all the rows, so each run
 * first closes what the previous one left open, and model values that a row does not set carry
 * over from earlier rows. The pictures are not compared with any reference: a row fails when a
 * step fails, when the image is a single colour or when it cannot be saved.
 */
#include "ExplorerShots.h"
#include "MonitorShots.h"
#include "ORNAVEL.h"
#include "model/ORNAVELMODEL.h"
#include "ui/components/InformationBox.h"
#include "ui/views/ActionsComponent.h"
#include "ui/views/ConnectionDetailsComponent.h"
#include "ui/views/DetailViewComponent.h"
#include "ui/views/LoginComponent.h"
#include "ui/views/SQLEditorComponent.h"
#include "util/DialogUtils.h"
#include "vo/ConnectionInfoVO.h"
#include "vo/RecordList.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// A loopback port that nothing listens on: the shots do not wait for any network.
const QUrl unreachable(QStringLiteral("http://127.0.0.1:9/"));

// Builds a new list on each call, so a shot that alters a profile, as connection-saved-password
// does, leaves the next shot's profiles alone. The entries range from complete to nearly empty,
// and one name is long enough to strain a narrow window.
QSharedPointer<RecordList> sampleProfiles()
{
    struct Sample
    {
        const char *name, *type, *database, *user, *host, *port;
    };
    const Sample samples[] = {
        {"Sales", "PG", "sales", "ann", "db1.example.com", "5432"},
        {"Inventory", "SQLITE", "inventory.db", "", "", ""},
        {"Reporting warehouse with a long name", "PG", "warehouse", "report", "10.0.0.7", "5433"},
        {"Scratch", "", "", "", "", ""},
    };
    QSharedPointer<RecordList> list = RecordList::create();
    // Ids run from 1 to 4 in table order.
    int id = 1;
    for (const Sample &sample : samples) {
        const QSharedPointer<ConnectionInfoVO> profile = ConnectionInfoVO::create();
        profile->setCONNECTION_ID(id++);
        profile->setCONNECTION_NAME(QString::fromUtf8(sample.name));
        profile->setDB_TYPE_CD(QString::fromUtf8(sample.type));
        profile->setDB_NAME(QString::fromUtf8(sample.database));
        profile->setDB_USER_NAME(QString::fromUtf8(sample.user));
        profile->setDB_HOST_NAME(QString::fromUtf8(sample.host));
        profile->setDB_PORT_ID(QString::fromUtf8(sample.port));
        list->append(profile);
    }
    return list;
}

/// A named item in the item tree, where list delegates live.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    // The null check lets callers pass a root or child without testing it first.
    if (!root)
        return nullptr;
    // isVisible() is also false for an item whose parent is hidden, so a match on a screen that is
    // not showing is passed over, even if it has the right name.
    if (root->objectName() == name && root->isVisible())
        return root;
    // Depth first, in childItems() order: with several delegates of the same name, such as one
    // remove button per row, the first one reached is returned.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// Holds what the rows share: a temporary settings directory and the running application. Qt Test
// finds the slots by name, calling initTestCase() before the first row, cleanupTestCase() after
// the last, and render_data() to supply the rows of render().
class tst_screenshots final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void render_data();
    void render();
    void cleanupTestCase();

private:
    // Declared before the application so that it is destroyed after it; the directory is deleted
    // from disk with this object.
    QTemporaryDir m_settingsDir;
    std::unique_ptr<ORNAVEL> m_application;
};

// Prepares the one application instance. A failed check here keeps the render rows from running at
// all.
void tst_screenshots::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Has to come before the application is created, because a changed path does not reach
    // QSettings objects that already exist. On Linux, where native settings are files, this keeps
    // the user's own settings out of the pictures.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    // mkpath() also succeeds when the directory is already there, so repeated runs pass.
    QVERIFY(QDir().mkpath(QStringLiteral(ORNAVEL_SCREENSHOT_DIR)));
    m_application = std::make_unique<ORNAVEL>(unreachable);
    QVERIFY(m_application->start());
    QVERIFY(m_application->window());
}

void tst_screenshots::cleanupTestCase()
{
    // Ends the application while the QGuiApplication in main() and the settings directory still
    // exist.
    m_application.reset();
}

// Adds every screen at every size: 30 names listed here and 7 from the two headers, times 3 sizes,
// make 111 rows. A row can be run alone by its name, for example "render:login-tablet".
void tst_screenshots::render_data()
{
    // The columns are matched by position with the values streamed into each row below, and by
    // name with the QFETCH calls in render().
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QSize>("size");

    const QList<QPair<const char *, QSize>> sizes = {
        {"phone", QSize(360, 640)}, {"phone-landscape", QSize(640, 360)}, {"tablet", QSize(1280, 800)}};
    // render() picks its branch mostly by the start of these names, so a new one must begin with
    // the prefix of its screen. The order counts as well: "placeholder" opens the detail view
    // without storing any header, and so comes before the "detail-" shots that put one into the
    // model.
    const char *screens[] = {"settings",
                             "settings-error",
                             "login",
                             "login-filled",
                             "login-error",
                             "login-offline",
                             "placeholder",
                             "connections-empty",
                             "connections",
                             "connections-selected",
                             "connections-delete",
                             "connection-create",
                             "connection-postgres",
                             "connection-own-code",
                             "connection-edit",
                             "connection-saved-password",
                             "connection-error",
                             "connection-error-postgres",
                             "connections-failed",
                             "message-long",
                             "actions-confirm",
                             "detail-text",
                             "detail-grid",
                             "detail-vertical",
                             "actions-query",
                             "actions-text",
                             "actions-grid",
                             "actions-grant",
                             "sqleditor-grid",
                             "sqleditor-text"};
    for (const char *screen : screens) {
        for (const auto &[sizeName, size] : sizes)
            QTest::addRow("%s-%s", screen, sizeName) << QString::fromLatin1(screen) << size;
    }
    // The headers own their lists of names, so a shot added there gets its rows without a change
    // here.
    for (const QString &screen : explorershots::names() + monitorshots::names()) {
        for (const auto &[sizeName, size] : sizes)
            QTest::addRow("%s-%s", qPrintable(screen), sizeName) << screen << size;
    }
}

namespace {

ornavel::Document parsed(const char *xml)
{
    return ornavel::Document::parse(QByteArray(xml)).document;
}

// Five records of four values, one value for each entry in ColumnNames. The tags differ from the
// column titles, so the order of the values matters, and an empty D keeps the place of a missing
// default.
const char *const kOrdersColumns =
    R"(<Result ResultType="xml" ColumnNames="Column,Type,Not null,Default">)"
    R"(<R><C>id</C><T>integer</T><N>yes</N><D></D></R><R><C>customer_id</C><T>integer</T><N>yes</N><D></D></R>)"
    R"(<R><C>placed_at</C><T>timestamp</T><N>yes</N><D>now()</D></R><R><C>total</C><T>numeric(10,2)</T><N>no</N><D>0</D></R>)"
    R"(<R><C>note</C><T>text</T><N>no</N><D></D></R></Result>)";

/// The detail view, the actions screen and the SQL editor with typical content; false for other screens.
bool arrangeObjectTools(const QString &screen, DialogUtils *navigator)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // This branch returns before SELECTED_ROW is set further down, so the detail shots keep
    // whatever row the model already holds.
    if (screen.startsWith(QLatin1String("detail"))) {
        model->setDETAIL_VIEW_HEADER_RESULT(
            parsed(R"(<Screens><S ScreenId="1" ScreenName="Columns"/><S ScreenId="2" ScreenName="Indexes"/>)"
                   R"(<S ScreenId="3" ScreenName="Statistics"/><S ScreenId="4" ScreenName="Definition"/>)"
                   R"(<S ScreenId="5" ScreenName="Triggers"/></Screens>)"));
        navigator->DisplayDetailView();
        // Its first data request is refused offline; the shot shows a reply stored afterwards.
        QTest::qWait(50);
        for (InformationBox *box : InformationBox::openBoxes())
            box->close();
        if (screen == QLatin1String("detail-text")) {
            // Counted from zero, 3 is the Definition tab. Changing the tab can bring up another
            // refused request, so the wait and the closing of boxes are repeated before the reply
            // is stored.
            navigator->dlgDetailView()->selectTab(3);
            QTest::qWait(50);
            for (InformationBox *box : InformationBox::openBoxes())
                box->close();
            model->setDETAIL_VIEW_DATA_RESULT(
                parsed("<Result ResultType=\"string\">\nCREATE TABLE orders (\n    id integer PRIMARY KEY,\n"
                       "    customer_id integer NOT NULL REFERENCES customers (id),\n"
                       "    placed_at timestamp NOT NULL DEFAULT now(),\n    total numeric(10,2) DEFAULT 0,\n"
                       "    note text\n);\n</Result>"));
        } else if (screen == QLatin1String("detail-grid")) {
            // No tab is chosen here, because the column list belongs to Columns, the first tab in
            // the header.
            model->setDETAIL_VIEW_DATA_RESULT(parsed(kOrdersColumns));
        } else {
            // Index 2 is the Statistics tab, handled in the same order: select, wait, close the
            // messages, then store the reply.
            navigator->dlgDetailView()->selectTab(2);
            QTest::qWait(50);
            for (InformationBox *box : InformationBox::openBoxes())
                box->close();
            // A single record with five values, marked Direction="V", in contrast to the several
            // records of the grid shot.
            model->setDETAIL_VIEW_DATA_RESULT(parsed(
                R"(<Result Direction="V" ColumnNames="Rows,Table size,Index size,Last vacuum,Last analyze">)"
                R"(<R><A>100000</A><B>8.2 MB</B><C>2.2 MB</C><D>2026-12-23 22:10</D><E>2026-12-23 22:11</E></R></Result>)"));
        }
        return true;
    }
    // The object the screens of one object name.
    model->setSELECTED_ROW(parsed("<Row><TABLE_NAME>orders</TABLE_NAME><OWNER>public</OWNER></Row>"));
    // Must be tested before the general "actions" prefix below, which would match this name too
    // and show the rename statement instead.
    if (screen == QLatin1String("actions-confirm")) {
        model->setACTIONS(parsed(R"(<Actions><Action Name="Drop" Destructive="yes"/></Actions>)").children());
        // Repeats the Name of the only action in the list, the one marked Destructive, so that
        // execute() below runs with that action selected.
        model->setSELECTED_ACTION_NAME(QStringLiteral("Drop"));
        model->setACTIONS_RESULT(
            parsed(R"(<Result IsGrant="no" ResultType="string">DROP TABLE "public"."orders";</Result>)"));
        navigator->DisplayActionsView();
        navigator->dlgActionsView()->execute();
        return true;
    }
    if (screen.startsWith(QLatin1String("actions"))) {
        // The angle brackets are escaped because the statement travels as XML; after parsing it
        // reads <<NEW_NAME>>, the place the input value is meant for.
        const char *statement =
            R"(<Result IsGrant="no" ResultType="string">ALTER TABLE "public"."orders"
    RENAME TO "&lt;&lt;NEW_NAME&gt;&gt;";</Result>)";
        // Replaces the rename statement for this shot only. None of the branches after the view
        // opens match "actions-grant", so the text is shown as it was stored.
        if (screen == QLatin1String("actions-grant"))
            statement = R"(<Result IsGrant="yes">GRANT SELECT ON "public"."orders" TO reporting;

Run it as the owner of the table.</Result>)";
        model->setACTIONS_RESULT(parsed(statement));
        navigator->DisplayActionsView();
        ActionsComponent *actions = navigator->dlgActionsView();
        if (screen == QLatin1String("actions-query")) {
            // The value is typed but not applied, which leaves the statement with its open
            // placeholder in the picture.
            actions->setInputValue(QStringLiteral("orders_2026"));
        } else if (screen == QLatin1String("actions-text")) {
            actions->setInputValue(QStringLiteral("orders_2026"));
            actions->applyInput();
            // Stored after applyInput(), so that this reply is the last thing the screen receives
            // and replaces the statement.
            model->setACTIONS_RESULT(
                parsed(R"(<Result ResultType="string" ActionStatusFlag="yes">ALTER TABLE</Result>)"));
        } else if (screen == QLatin1String("actions-grid")) {
            model->setACTIONS_RESULT(
                parsed(R"(<Result ResultType="xml" ColumnNames="Table,Status,Message">)"
                       R"(<R><A>public.orders</A><B>ok</B><C>analyzed 100000 rows</C></R></Result>)"));
        }
        return true;
    }
    if (screen.startsWith(QLatin1String("sqleditor"))) {
        navigator->DisplaySQLEditorView();
        SQLEditorComponent *editor = navigator->dlgSQLEditorView();
        if (screen == QLatin1String("sqleditor-grid")) {
            editor->setQueryText(QStringLiteral("-- the biggest orders this year\n"
                                                "SELECT o.id, c.name AS \"Customer\", o.total\n"
                                                "  FROM orders o JOIN customers c ON c.id = o.customer_id\n"
                                                " WHERE o.placed_at >= '2026-01-01' AND o.total > 250.00\n"
                                                " ORDER BY o.total DESC\n LIMIT 5;"));
            // The five records agree with the query above: totals fall from 1249.90 to 257.75, all
            // over 250, and their number equals the LIMIT. A change to one should be carried over
            // to the other.
            model->setSQL_EDITOR_RESULT(parsed(
                R"(<Result ResultType="xml" ColumnNames="id,Customer,total">)"
                R"(<R><ID>88231</ID><N>Harbour Supplies Ltd</N><T>1249.90</T></R><R><ID>40112</ID><N>M. Okafor</N><T>980.00</T></R>)"
                R"(<R><ID>7719</ID><N>Nordlicht GmbH</N><T>644.35</T></R><R><ID>91003</ID><N>Lena Sørensen</N><T>410.20</T></R>)"
                R"(<R><ID>23310</ID><N>Café Ruiz</N><T>257.75</T></R></Result>)"));
        } else {
            editor->setQueryText(
                QStringLiteral("UPDATE orders\n   SET note = 'checked'\n WHERE total > 1000;"));
            model->setSQL_EDITOR_RESULT(parsed(R"(<Result ResultType="string">UPDATE 3</Result>)"));
        }
        return true;
    }
    // Reached by "placeholder" alone among the listed screens, and by then SELECTED_ROW has been
    // set to the orders table.
    return false;
}

} // namespace

// Runs one row from clean-up to saved file. The checks return from the function when they fail, so
// a row that stops early can leave boxes or the callout open; the clean-up therefore stands at the
// start and not at the end.
void tst_screenshots::render()
{
    QFETCH(QString, screen);
    QFETCH(QSize, size);

    for (InformationBox *box : InformationBox::openBoxes())
        box->close();
    // Left open by "connections-delete". It is hidden only after its closing transition, hence the
    // wait; without it the callout could show in the next picture.
    if (QObject *callout = m_application->window()->findChild<QObject *>(QStringLiteral("deleteCallout"))) {
        QMetaObject::invokeMethod(callout, "close");
        QTRY_VERIFY(!callout->property("visible").toBool());
    }
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    DialogUtils *navigator = m_application->dialogUtils();
    // Undoes the path that the login shots store, so each row starts without a server path.
    model->setWEB_SERVER_ROOT_PATH(QString());

    if (screen.startsWith(QLatin1String("settings"))) {
        navigator->DisplaySettingsDialog();
        if (screen == QLatin1String("settings-error"))
            InformationBox::showError(QStringLiteral("Webserver Path Required."));
    } else if (screen.startsWith(QLatin1String("login"))) {
        model->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://127.0.0.1:8085"));
        navigator->DisplayLoginDialog();
        if (screen == QLatin1String("login-filled")) {
            navigator->dlgLogin()->setUserName(QStringLiteral("demo"));
            navigator->dlgLogin()->setPassword(QStringLiteral("secret"));
        } else if (screen == QLatin1String("login-error")) {
            // The message comes from the form's own validation, so the picture follows any change
            // in its wording.
            InformationBox::showError(navigator->dlgLogin()->validateForm());
        } else if (screen == QLatin1String("login-offline")) {
            InformationBox::showInfo(QStringLiteral("Internet connection is not available."));
        }
    } else if (explorershots::names().contains(screen)) {
        explorershots::arrange(screen, navigator);
    } else if (monitorshots::names().contains(screen)) {
        monitorshots::arrange(screen, navigator);
    } else if (screen.startsWith(QLatin1String("connections"))) {
        // A failed list is none at all, which the screen tells from an empty one.
        model->setCONNECTIONS(screen == QLatin1String("connections-empty")    ? RecordList::create()
                              : screen == QLatin1String("connections-failed") ? QSharedPointer<RecordList>()
                                                                              : sampleProfiles());
        navigator->DisplayConnectionsDialog();
    } else if (screen.startsWith(QLatin1String("connection-"))) {
        // "connection-" and "connections" cannot be confused: after "connection" one goes on with
        // a hyphen, the other with an s.
        if (screen == QLatin1String("connection-edit") ||
            screen == QLatin1String("connection-saved-password")) {
            model->setCONNECTIONS(sampleProfiles());
            const auto profile = model->CONNECTIONS()->shared(0).objectCast<ConnectionInfoVO>();
            if (screen == QLatin1String("connection-saved-password")) {
                // The profile is changed before it is handed to the dialog below: its password
                // text is empty and only the mark is set.
                profile->setDB_USER_PASSWORD(QString());
                profile->setPasswordMark(true, true);
            }
            navigator->DisplayConnectionDetailsDialog(
                ConnectionDetailsRequest{QStringLiteral("Edit"), profile});
        } else {
            // A new connection has no profile yet, so the request carries a null one.
            navigator->DisplayConnectionDetailsDialog(ConnectionDetailsRequest{QStringLiteral("Create"), {}});
            ConnectionDetailsComponent *details = navigator->dlgConnectionDetails();
            // The ending matches both "connection-postgres" and "connection-error-postgres". The
            // type is chosen before save() below, so the error shot shows what is reported for
            // that type.
            if (screen.endsWith(QLatin1String("postgres")))
                details->chooseType(1);
            else if (screen == QLatin1String("connection-own-code"))
                details->chooseType(-1);
            if (screen.startsWith(QLatin1String("connection-error")))
                details->save();
        }
    } else if (screen == QLatin1String("message-long")) {
        navigator->DisplayConnectionsDialog();
        InformationBox::showError(
            QStringLiteral("The server 127.0.0.1:23781 refused the connection. Is the gateway running on "
                           "that port? Check the address in the settings."));
    } else if (screen == QLatin1String("actions-confirm")) {
        arrangeObjectTools(screen, navigator);
    } else if (!arrangeObjectTools(screen, navigator)) {
        // The fallback for a name no branch knows: the detail view with whatever the model holds,
        // which is what "placeholder" shows.
        navigator->DisplayDetailView();
    }

    QQuickWindow *window = m_application->window();
    window->resize(size);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The window system may apply the new size late, so the comparison is retried until it holds.
    QTRY_COMPARE(window->size(), size);
    if (screen == QLatin1String("connections-selected") || screen == QLatin1String("connections-delete")) {
        QQuickItem *list = findItem(window->contentItem(), QStringLiteral("lstConnections"));
        QVERIFY(list);
        // Waits until the list has its final width: the window less 24, at most 840. That is 336
        // for a width of 360, 616 for 640 and 840 for 1280.
        QTRY_COMPARE(list->width(), qMin(qreal(size.width() - 24), qreal(840)));
        list->setProperty("currentIndex", 0);
        if (screen == QLatin1String("connections-delete")) {
            // The rows follow the new window size a frame later.
            QQuickItem *remove = nullptr;
            // Captures the pointer by reference and reads it at each call, so it may only run once
            // the button has been found; the && in the check below sees to that.
            const auto centre = [&remove] {
                return remove->mapToScene(QPointF(remove->width() / 2, remove->height() / 2));
            };
            // Searches again on every attempt, since the list may replace its delegates while it
            // is laid out, and goes on only when the button's centre lies inside the window, where
            // a click can reach it.
            QTRY_VERIFY((remove = findItem(window->contentItem(), QStringLiteral("btnRemoveConnection"))) &&
                        QRectF(QPointF(), window->size()).contains(centre()));
            QTest::mouseClick(window, Qt::LeftButton, {}, centre().toPoint());
            auto *callout = window->findChild<QObject *>(QStringLiteral("deleteCallout"));
            // "opened" turns true after the opening transition, so the callout is complete in the
            // picture.
            QTRY_VERIFY(callout->property("opened").toBool());
        }
    }
    if (screen == QLatin1String("connection-saved-password")) {
        // The password field is at the form's end: scrolled to, as a user would.
        QQuickItem *form = findItem(window->contentItem(), QStringLiteral("ConnectionDetailsView"));
        QQuickItem *password = findItem(window->contentItem(), QStringLiteral("chkForgetPassword"));
        QVERIFY(form && password);
        // Until the item has a height its position is not settled, and scrolling to it could stop
        // in the wrong place.
        QTRY_VERIFY(password->height() > 0);
        QTest::qWait(50);
        // ensureVisible is looked up by name at run time, so renaming it or changing its parameter
        // breaks no build; the check fails here instead.
        QVERIFY(QMetaObject::invokeMethod(form, "ensureVisible", Q_ARG(QQuickItem *, password)));
        QTest::qWait(50);
    }
    // Pop-ups finish their opening transition; grabbing then renders a fresh frame.
    for (InformationBox *box : InformationBox::openBoxes())
        QTRY_VERIFY(box->popup() && box->popup()->property("opened").toBool());
    // The tab strip's highlight slides to the selected tab after a resize.
    if (screen.startsWith(QLatin1String("detail")))
        QTest::qWait(400);
    // A resize reaches the render target a frame or two after the window.
    QImage image;
    // Grabs a new image on each attempt. The image is measured in device pixels, the row's size in
    // logical ones: 360x640 at a ratio of 2 must give 720x1280.
    QTRY_COMPARE((image = window->grabWindow()).size(), size * window->devicePixelRatio());

    // A picture of one colour means nothing was drawn.
    const QRgb first = image.pixel(0, image.height() / 2);
    // Compares every seventh pixel in both directions with one at the left edge, halfway down, and
    // stops at the first difference. A blank 360x640 image costs 52 * 92 = 4784 comparisons.
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 7) {
        for (int x = 0; x < image.width() && !varied; x += 7)
            varied = image.pixel(x, y) != first;
    }
    QVERIFY2(varied, "the screen rendered as a single colour");

    // The name uses the logical size, as in "login-1280x800.png", even if the image has more
    // pixels, and a later run overwrites it. The directory macro must be a string literal, because
    // it is joined to the pattern at compile time.
    const QString file = QStringLiteral(ORNAVEL_SCREENSHOT_DIR "/%1-%2x%3.png")
                             .arg(screen)
                             .arg(size.width())
                             .arg(size.height());
    QVERIFY2(image.save(file), qPrintable(file));
}

int main(int argc, char *argv[])
{
    // Must exist before any window or QML is created, and outlives the test object declared after
    // it.
    QGuiApplication app(argc, argv);
    // The style has to be chosen before QML that imports the controls is loaded, which first
    // happens when initTestCase() starts the application.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_screenshots test;
    // The exit code is the number of failed tests, so zero means that every picture was written.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshots.moc"
