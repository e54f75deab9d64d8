/*
 * Checks two small readings of reply XML: how the attributes of a reply's root become a success, a
 * failure or a session error, and how the ColumnNames attribute is split into a list. Both tests
 * are driven by tables: Qt Test runs the _data function first and then the test body once per row,
 * where QFETCH reads the columns by name. The rows share no state, so a new case is just another
 * row, but a column's name and type must agree between addColumn and QFETCH.
 */
#include "CoreTestSupport.h"

#include "settings/ApplicationSettings.h"
#include "settings/ErrorCodes.h"

#include <QtTest>

using ornavel::Document;

class TestVocabulary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorEnvelope_data();
    void errorEnvelope();
    void columnNamesSplit_data();
    void columnNamesSplit();
};

void TestVocabulary::errorEnvelope_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("session");
    // Only Error decides about failure: ErrorCode='1' alone, the session code, neither fails the
    // reply nor shows up in errorCode.
    QTest::newRow("no error attribute")
        << QByteArray("<Root ErrorCode='1'><r/></Root>") << false << QString() << QString() << false;
    QTest::newRow("empty error is success")
        << QByteArray("<Root Error='' ErrorCode='7'/>") << false << QString() << QString() << false;
    QTest::newRow("error without code") << QByteArray("<Root Error='Table missing'/>") << true
                                        << QStringLiteral("Table missing") << QString() << false;
    QTest::newRow("session code") << QByteArray("<Root Error='Session expired' ErrorCode='1'/>") << true
                                  << QStringLiteral("Session expired") << QStringLiteral("1") << true;
    // The code is compared as text and not as a number, so "01" is kept as it came and is no
    // session error.
    QTest::newRow("01 is not the session code") << QByteArray("<Root Error='e' ErrorCode='01'/>") << true
                                                << QStringLiteral("e") << QStringLiteral("01") << false;
    // The line break is written as &#10; because an XML parser turns a raw line break in an
    // attribute into a blank; the reference survives as a real newline.
    QTest::newRow("error text shown unchanged")
        << QByteArray("<Root Error='  two&#10;lines ' ErrorCode='16'/>") << true
        << QStringLiteral("  two\nlines ") << QStringLiteral("16") << false;
    QTest::newRow("attribute names are case-sensitive")
        << QByteArray("<Root error='x' errorcode='1'/>") << false << QString() << QString() << false;
    QTest::newRow("bare text reply") << QByteArray("done") << false << QString() << QString() << false;
}

void TestVocabulary::errorEnvelope()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, failed);
    QFETCH(QString, error);
    QFETCH(QString, code);
    QFETCH(bool, session);
    const auto parsed = Document::fromReplyText(reply);
    // Stops the row with the parser's own message; otherwise a parse failure would show up as a
    // puzzling status mismatch.
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    const ReplyStatus status = ErrorCodes::checkReply(parsed.document);
    QCOMPARE(status.failed, failed);
    QCOMPARE(status.error, error);
    QCOMPARE(status.errorCode, code);
    QCOMPARE(status.isSessionError(), session);
}

void TestVocabulary::columnNamesSplit_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("blanks kept") << QByteArray("<R ColumnNames='Name, Owner ,Size'/>")
                                 << QStringList({"Name", " Owner ", "Size"});
    QTest::newRow("adjacent commas") << QByteArray("<R ColumnNames='A,,B'/>") << QStringList({"A", "", "B"});
    QTest::newRow("trailing comma") << QByteArray("<R ColumnNames='A,B,'/>") << QStringList({"A", "B", ""});
    // Splitting an empty string gives one empty name, not an empty list. An absent attribute reads
    // as an empty string, so the next row ends the same way.
    QTest::newRow("empty attribute") << QByteArray("<R ColumnNames=''/>") << QStringList({""});
    QTest::newRow("absent attribute") << QByteArray("<R><row/></R>") << QStringList({""});
    QTest::newRow("entities decoded")
        << QByteArray("<R ColumnNames='a&amp;b,c'/>") << QStringList({"a&b", "c"});
}

void TestVocabulary::columnNamesSplit()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, names);
    QCOMPARE(ApplicationSettings::getCollumnNames(coretest::parseXml(document)), names);
}

QTEST_GUILESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
