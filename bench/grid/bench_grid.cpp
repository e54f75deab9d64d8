// Ours: the document's rows behind GridTableModel, drawn by CustomDataGrid. Baseline: every cell
// copied into a QStandardItemModel (text and colours) behind a QSortFilterProxyModel, drawn by a
// plain TableView. Both are measured in this run, on the same parsed document.
#include "ui/components/GridTableModel.h"
#include "util/Utilities.h"
#include "vo/GridStore.h"

#include <Document.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Other code leans on this size. makeDocument reserves its buffer for it, and r * 7919 there stays
// within a 32-bit int only while r is at most 271181.
constexpr int ROWS = 100000;
const char *const CELLS[10] = {"OWNER",   "TABLE_NAME", "STATUS", "ROWS", "TS",
                               "CREATED", "DDL",        "KIND",   "NOTE", "VALID"};

// Builds the input both sides share as XML text and parses it once, so neither side's figures
// include parsing. The values depend only on the row number, which makes every run measure the
// same data.
ornavel::Document makeDocument()
{
    QByteArray xml;
    // A row takes about 250 bytes, so 100000 of them come to roughly 25 MB. Reserving near that
    // size up front spares the appends from growing and copying the buffer again and again.
    xml.reserve(24 * 1024 * 1024);
    xml += "<Root ColumnNames=\"Owner,Table,Status,Rows,Tablespace,Created,Last DDL,Kind,Comments,Valid\">";
    for (int r = 0; r < ROWS; ++r) {
        const QByteArray n = QByteArray::number(r);
        // The first test wins: row 50 gets a background and row 97 the image mark, while row 4850,
        // divisible by both 50 and 97, gets the background alone.
        xml += r % 50 == 0 ? "<row BackColor=\"#FFE0E0\">"
                           : (r % 97 == 0 ? "<row ValueIsImage=\"yes\">" : "<row>");
        // 7919 shares no factor with 100000, so the ROWS cells hold each number from 0 to 99999
        // once, in scattered order: row 1 gives 7919 and row 13 gives 102947 % 100000 = 2947. The
        // sort therefore meets neither sorted input nor ties.
        xml += "<OWNER>owner_" + QByteArray::number(r % 37) + "</OWNER><TABLE_NAME>table_" + n +
               "</TABLE_NAME><STATUS TextColor=\"#00AA00\">VALID</STATUS><ROWS>" +
               QByteArray::number((r * 7919) % 100000) +
               "</ROWS><TS>USERS</TS><CREATED>2024-01-01</CREATED><DDL>2024-02-02</DDL><KIND>TABLE</KIND>"
               "<NOTE>note " +
               QByteArray::number(r % 1000) + "</NOTE><VALID>" + QByteArray(r % 2 ? "1" : "0") +
               "</VALID></row>";
    }
    xml += "</Root>";
    return ornavel::Document::parse(xml).document;
}

// Fills the baseline's model eagerly, one heap item for each cell. main calls it inside the timed
// change of the baseline's first frame, so the whole cost of copying counts there.
std::unique_ptr<QStandardItemModel> copyAllCells(const ornavel::Document &document,
                                                 const GridColumnList &columns)
{
    auto model = std::make_unique<QStandardItemModel>(0, columns.size());
    for (int c = 0; c < columns.size(); ++c)
        model->setHorizontalHeaderItem(c, new QStandardItem(columns.at(c).headerText()));
    const ornavel::DocumentList rows = document.children();
    for (int r = 0; r < rows.size(); ++r) {
        QList<QStandardItem *> items;
        items.reserve(columns.size());
        for (int c = 0; c < columns.size(); ++c) {
            // Text and colours come from the renderer's own prepareCell, so the baseline holds
            // what that function yields for the cell and does not work out an appearance of its
            // own.
            const CellAppearance cell = CustomGridItemRenderer::prepareCell(rows.at(r), columns.at(c));
            auto *item = new QStandardItem(cell.text);
            if (cell.hasTextColor())
                item->setForeground(cell.textColor);
            if (cell.hasBackground())
                item->setBackground(cell.background);
            items.append(item);
        }
        // The model takes ownership of the items here, so nothing in this function deletes them,
        // and they go when the returned model does.
        model->appendRow(items);
    }
    return model;
}

/// Milliseconds until the window has drawn a frame after `change`.
double untilFrame(QQuickWindow *window, const std::function<void()> &change)
{
    // The clock starts before the change runs, so the figure covers the change's own work on this
    // thread as well as the wait for the frame.
    QElapsedTimer timer;
    timer.start();
    change();
    QEventLoop loop;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    // Caps the wait at 30 seconds, so a window that never swaps cannot hang the run; the result is
    // then about 30000 ms, returned like any other figure. With the loop as context object, a
    // timer still pending when the function returns does nothing once the loop is gone.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // Asks for a frame even when the change altered nothing visible, as with the empty changes
    // main passes to warm up the windows. Without it such a call could sit until the timeout.
    window->update();
    loop.exec();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Measures only what the call does before it returns. No event loop runs here, so drawing and
// queued work stay out of the figure, unlike in untilFrame.
double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Takes a copy, so sorting leaves the caller's samples in the order they were measured. An even
// count gives the upper of the two middle values: ten keystrokes yield the sixth smallest. An
// empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The QML's root must be a Window, because the result is cast and shown at once. QML that cannot
// be created ends the program with the component's errors. The caller owns the returned window,
// and main deletes both at its end.
QQuickWindow *makeWindow(QQmlEngine &engine, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Grid.qml")));
    QObject *object = component.create();
    if (!object)
        qFatal("%s", qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(object);
    window->show();
    return window;
}

// The last column is baseline over ours, so above 1 means ours was faster: 12 ms against 60 ms
// prints 5.0x. A zero time for ours prints 0.0 instead of dividing by it.
void row(const char *what, double ours, double baseline)
{
    std::printf("%-36s %10.1f ms %10.1f ms %8.1fx\n", what, ours, baseline, ours > 0 ? baseline / ours : 0.0);
}

} // namespace

int main(int argc, char *argv[])
{
    // Must come before QGuiApplication, which picks its platform plugin when constructed. A
    // platform already set in the environment is kept, so the run can also be made on a real
    // display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded, hence
    // before makeWindow.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));

    std::printf("building a %d-row by 10-cell document...\n", ROWS);
    const ornavel::Document document = makeDocument();
    const GridColumnList columns = Utilities::CreateGridCollumnsFromData(document);

    // Windows first, so that loading QML counts for neither side.
    QQuickWindow *oursWindow =
        makeWindow(engine, "import QtQuick\nimport Ornavel\n"
                           "Window { width: 360; height: 640\n"
                           "  CustomDataGrid { objectName: 'grid'; anchors.fill: parent } }");
    QQuickWindow *baseWindow =
        makeWindow(engine, "import QtQuick\nimport QtQuick.Controls\n"
                           "Window { width: 360; height: 640\n"
                           "  TableView { objectName: 'grid'; anchors.fill: parent; clip: true\n"
                           "    delegate: Text { required property string display; text: display;"
                           " padding: 8 } } }");
    // Draws each window once while it has no model, so that the cost of first showing and
    // rendering a window stays out of the first-frame figures below.
    untilFrame(oursWindow, [] {});
    untilFrame(baseWindow, [] {});

    // The grids are handed plain pointers to these models, so the models have to outlive their use
    // by the windows. They are locals of main, and the windows are deleted before main returns.
    GridTableModel ours;
    std::unique_ptr<QStandardItemModel> copy;
    QSortFilterProxyModel proxy;
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QObject *oursGrid = oursWindow->findChild<QObject *>(QStringLiteral("grid"));
    QObject *baseGrid = baseWindow->findChild<QObject *>(QStringLiteral("grid"));

    const double oursFirst = untilFrame(oursWindow, [&] {
        ours.setContent(document.children(), columns);
        oursGrid->setProperty("model", QVariant::fromValue<QObject *>(&ours));
    });
    const double baseFirst = untilFrame(baseWindow, [&] {
        copy = copyAllCells(document, columns);
        proxy.setSourceModel(copy.get());
        baseGrid->setProperty("model", QVariant::fromValue<QObject *>(&proxy));
    });

    // The content-fitted widths the first frame waits for, measured alone on fresh content.
    std::vector<double> widthPasses;
    for (int i = 0; i < 7; ++i) {
        GridTableModel fresh;
        // Filling the model stays outside the timed call, so that only fittedWidths is measured.
        fresh.setContent(document.children(), columns);
        widthPasses.push_back(timed([&] { (void)fresh.fittedWidths(); }));
    }
    const double widthPass = median(widthPasses);

    // The Table column chosen in the search bar, then "table_12" typed letter by letter, two
    // backspaces (which widen the filter again), and the text cleared.
    const double oursChoose = timed([&] { ours.prepareFilter(1); });
    const double baseChoose = timed([&] { proxy.setFilterKeyColumn(1); });
    QStringList texts;
    const QString typed = QStringLiteral("table_12");
    for (int i = 1; i <= typed.size(); ++i)
        texts.append(typed.left(i));
    // The list now holds ten texts: "t" to "table_12", then "table_1" and "table_". In the
    // baseline "table_12" keeps 1111 rows (12, 120-129, 1200-1299, 12000-12999), "table_1" keeps
    // 11111, and "table_" matches all 100000, so the last sample is a large widening.
    texts << typed.left(typed.size() - 1) << typed.left(typed.size() - 2);
    std::vector<double> oursKeys, baseKeys;
    for (const QString &text : std::as_const(texts)) {
        oursKeys.push_back(timed([&] { ours.setFilter(1, text); }));
        baseKeys.push_back(timed([&] { proxy.setFilterFixedString(text); }));
    }
    const double oursFirstKey = oursKeys.front();
    const double baseFirstKey = baseKeys.front();
    const double oursBack = oursKeys.back();
    const double baseBack = baseKeys.back();
    const double oursClear = timed([&] { ours.clearFilter(); });
    // Both filters are emptied before the sorts below, so those work on the full set of rows.
    const double baseClear = timed([&] { proxy.setFilterFixedString(QString()); });
    const double oursWorst = *std::max_element(oursKeys.begin(), oursKeys.end());
    const double baseWorst = *std::max_element(baseKeys.begin(), baseKeys.end());

    // A sort by the numeric Rows column, drawn.
    const double oursSort = untilFrame(oursWindow, [&] { ours.sort(3, Qt::AscendingOrder); });
    const double baseSort = untilFrame(baseWindow, [&] { proxy.sort(3, Qt::AscendingOrder); });

    // Scrolling a phone-sized window: 200 steps of a screen and a half down, then 200 small ones.
    const auto scroll = [](QQuickWindow *window, QObject *grid) {
        // CustomDataGrid scrolls through an inner item found by this name. The baseline's grid is
        // itself the TableView, so the lookup finds nothing there and the grid is scrolled
        // directly.
        auto *table = grid->findChild<QObject *>(QStringLiteral("gridTable"));
        QObject *flickable = table ? table : grid;
        std::vector<double> frames;
        qreal y = 0;
        for (int step = 0; step < 400; ++step) {
            // 960 is one and a half times the window's 640, so each large step brings in wholly
            // new rows, while a step of 7 keeps most of them on screen. The position runs to
            // 192000 and then to 193400.
            y += step < 200 ? 960 : 7;
            frames.push_back(untilFrame(window, [&] { flickable->setProperty("contentY", y); }));
        }
        return frames;
    };
    const std::vector<double> oursFrames = scroll(oursWindow, oursGrid);
    const std::vector<double> baseFrames = scroll(baseWindow, baseGrid);

    // The SQL editor's way: the cells stored where the reply is read (off the user-interface thread),
    // the document let go, the model shown over the store; the same filter and sort on it.
    std::shared_ptr<const GridStore> stored;
    const double storeBuild = timed([&] { stored = GridStore::fromRows(document.children(), columns); });
    // Adds up the UTF-8 bytes of all cells, the divisor for the store's memory ratio printed
    // below: 15 MiB of store over 10 MiB of text would print 1.50.
    std::size_t cellText = 0;
    for (int r = 0; r < stored->rowCount(); ++r) {
        for (int c = 0; c < stored->columnCount(); ++c)
            cellText += stored->utf8(r, c).size();
    }
    GridTableModel fromStore;
    const double storeFirst = untilFrame(oursWindow, [&] {
        fromStore.setContent(stored, columns, QString(), QString());
        oursGrid->setProperty("model", QVariant::fromValue<QObject *>(&fromStore));
    });
    fromStore.prepareFilter(1);
    std::vector<double> storeKeys;
    for (const QString &text : std::as_const(texts))
        storeKeys.push_back(timed([&] { fromStore.setFilter(1, text); }));
    fromStore.clearFilter();
    const double storeSort = untilFrame(oursWindow, [&] { fromStore.sort(3, Qt::AscendingOrder); });

    std::printf("\n%-36s %13s %13s %9s\n", "", "ours", "baseline", "ratio");
    row("(a) model and first frame", oursFirst, baseFirst);
    std::printf("%-36s %10.1f ms   (part of (a); the content-fitted widths)\n", "(a) width pass, median",
                widthPass);
    row("(b) filter keystroke, median", median(oursKeys), median(baseKeys));
    row("(b) filter keystroke, worst", oursWorst, baseWorst);
    row("(b) column chosen", oursChoose, baseChoose);
    row("(b) filter, first letter", oursFirstKey, baseFirstKey);
    row("(b) filter, a backspace", oursBack, baseBack);
    row("(b) filter cleared", oursClear, baseClear);
    row("(c) sort by one column, drawn", oursSort, baseSort);
    row("(d) scrolling, median frame", median(oursFrames), median(baseFrames));
    row("(d) scrolling, worst frame", *std::max_element(oursFrames.begin(), oursFrames.end()),
        *std::max_element(baseFrames.begin(), baseFrames.end()));
    std::printf("\nthe store (the SQL editor's grid):\n");
    std::printf("%-36s %10.1f ms   (off the user-interface thread)\n", "(s) cells stored", storeBuild);
    std::printf("%-36s %10.1f MiB  (%.2f x the cells' text)\n", "(s) store's memory",
                double(stored->memory()) / (1024.0 * 1024.0), double(stored->memory()) / double(cellText));
    // The store's rows are set against the baseline figures already measured for (a), (b) and (c);
    // the baseline is not run a second time.
    row("(s) model and first frame", storeFirst, baseFirst);
    row("(s) filter keystroke, median", median(storeKeys), median(baseKeys));
    row("(s) sort by one column, drawn", storeSort, baseSort);
    // All three comparisons must hold: a first frame of 80 ms for ours needs at least 400 ms from
    // the baseline. The outcome is only printed, and the exit code stays 0 when a target is
    // missed.
    const bool fiveTimes =
        baseFirst >= 5 * oursFirst && median(baseKeys) >= 5 * median(oursKeys) && baseSort >= 5 * oursSort;
    std::printf(
        "\ntargets: first frame within 100 ms: %s; keystroke median under 30 ms: %s; (a), (b) and (c) "
        "each at least 5x faster than the baseline: %s\n",
        oursFirst <= 100 ? "met" : "missed", median(oursKeys) < 30 ? "met" : "missed",
        fiveTimes ? "met" : "missed");
    std::printf("width pass: %s 20 ms added to the first frame\n", widthPass <= 20 ? "within" : "over");
    const double worstFrame = *std::max_element(oursFrames.begin(), oursFrames.end());
    std::printf("scrolling: worst frame %s 16.7 ms, the budget of 60 frames a second\n",
                worstFrame <= 16.7 ? "within" : "over");
    // The windows go while the engine and the models they use are still alive, since those locals
    // are destroyed only when main returns.
    delete oursWindow;
    delete baseWindow;
    return 0;
}
