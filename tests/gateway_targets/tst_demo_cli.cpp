// `ornavel-gateway demo`, then `serve`, run as a user runs them: the printed password logs in
// and the sample database can be browsed operation by operation.

#include "../gateway/GatewayProcess.h"
#include "ExplorerCalls.h"

#include <QRegularExpression>

using namespace targettest;

// Runs the demo command twice on one data folder, then serves that folder and reads the sample
// through SOAP calls. The password printed by the first run feeds the login, and the user id and
// the one saved profile build the Explorer. A row of the table list then feeds the request for the
// data tab. The order is fixed, since each stage uses what the one before it returned.
class DemoCliTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void demoThenServeBrowsesTheSample()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        const ProcessResult demo = runGateway({QStringLiteral("demo"), QStringLiteral("--data"), data});
        QCOMPARE(demo.exitCode, 0);
        // MultilineOption lets ^ and $ match at every line, so the password line is found wherever
        // it stands in the output. Capture 1 holds the password alone.
        const QRegularExpressionMatch password =
            QRegularExpression(QStringLiteral("^Password: (\\S+)$"), QRegularExpression::MultilineOption)
                .match(demo.out);
        QVERIFY2(password.hasMatch(), qPrintable(demo.out));

        // A second run leaves the existing user alone: it may be someone's real account.
        const ProcessResult again = runGateway({QStringLiteral("demo"), QStringLiteral("--data"), data});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(QLatin1String("exists already")), qPrintable(again.err));
        const QString secret = password.captured(1);

        ServingGateway gateway;
        // Port 0 makes the system pick a free port, so parallel runs do not collide; port() tells
        // the caller which one it was.
        QVERIFY(gateway.start(
            {QStringLiteral("--data"), data, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}));
        SoapCaller caller(gateway.port());
        const qint64 user = caller.login(QStringLiteral("demo"), secret);
        QVERIFY(user > 0);
        const QList<ConnectionProfile> profiles = caller.list(user);
        QCOMPARE(profiles.size(), 1);
        QCOMPARE(profiles.first().DB_TYPE_CD, QStringLiteral("SQLITE"));

        Explorer explorer(caller, user, profiles.first().CONNECTION_ID);
        QVERIFY(listNamed(explorer.schemas().document, "Schemaslist"));
        const SoapReply tables = explorer.objects(QStringLiteral("TABLE"), QStringLiteral("main"));
        QStringList names;
        for (const Document &row : tables.document.children())
            names << row.childText("TABLE_NAME");
        QCOMPARE(names, (QStringList{"customers", "order_lines", "orders", "products", "sensor_readings"}));
        QCOMPARE(explorer.objects(QStringLiteral("VIEW"), QStringLiteral("main")).document.childCount(), 2);
        QVERIFY(explorer.objects(QStringLiteral("INDEX"), QStringLiteral("main")).document.childCount() >= 4);
        QCOMPARE(explorer.objects(QStringLiteral("TRIGGER"), QStringLiteral("main")).document.childCount(),
                 1);
        const Document orders = rowWith(tables.document, "TABLE_NAME", QStringLiteral("orders"));
        const QString estimate = orders.childText("ROW_ESTIMATE");
        // "about " is six characters, so mid(6) leaves the number. The commas must go first
        // because toInt() returns 0 for grouped digits: "about 1,200" becomes 1200.
        QVERIFY2(estimate.startsWith(QLatin1String("about ")) &&
                     estimate.mid(6).remove(QLatin1Char(',')).toInt() >= 1000,
                 qPrintable(estimate));
        const SoapReply rows = explorer.detailTab(QStringLiteral("TABLE"), QStringLiteral("main"), orders,
                                                  QStringLiteral("DATA"));
        // The table was just shown to have about 1,000 rows or more, so exactly 200 means the tab
        // was cut to one page.
        QCOMPARE(rows.document.childCount(), 200);
        QCOMPARE(gateway.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(DemoCliTest)
#include "tst_demo_cli.moc"
