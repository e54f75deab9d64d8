#pragma once

// A logged-in user of a real gateway with one connection profile, and the calls of the tools.

#include "GatewayTestSupport.h"

#include <QMap>

namespace gatewaytest {

/// Caps small enough to reach in a test: 100 rows, 64 KiB.
inline SqlLimits smallLimits(std::chrono::milliseconds statementTimeout)
{
    SqlLimits limits;
    limits.maxRows = 100;
    limits.maxReplyBytes = 64 * 1024;
    limits.statementTimeout = statementTimeout;
    return limits;
}

/// The cells of one row of a result table, by element name.
inline QMap<QString, QString> cellsOf(const Document &row)
{
    QMap<QString, QString> cells;
    for (const Document &cell : row.children())
        cells.insert(cell.name(), cell.ownText());
    return cells;
}

/// The first row of a table reply whose cell has that value; none when no row has.
inline Document rowWhere(const SoapReply &reply, const char *cell, const QString &value)
{
    for (const Document &row : reply.document.children()) {
        if (row.childText(cell) == value)
            return row;
    }
    return {};
}

/// What the client copies from a selected grid row into its next request: the cells named like a
/// text field of ParamsVO, except OWNER and OWNER_NAME (the delegate's own fills come on top).
inline QMap<QString, QString> rowAsTheClientSendsIt(const Document &row)
{
    QMap<QString, QString> fields;
    for (const soap::FieldSpec &field : soap::paramsFields()) {
        const QString name = QLatin1String(field.name);
        if (field.kind == soap::ValueKind::Text && row.hasChild(field.name) && name != QLatin1String("OWNER"))
            fields.insert(name, row.childText(field.name));
    }
    return fields;
}

/// The "@Name" of each action of a "GetActions" reply, in order.
inline QStringList actionNames(const SoapReply &reply)
{
    QStringList names;
    for (const Document &action : reply.document.children())
        names << action.attribute("Name");
    return names;
}

/// The actions a "GetActions" reply marks "@Destructive" "yes"; every action must say "yes" or
/// "no", so a client can tell a server that marks them from one that does not.
inline QStringList destructiveActions(const SoapReply &reply)
{
    QStringList names;
    for (const Document &action : reply.document.children()) {
        const QString mark = action.attribute("Destructive");
        if (mark != QLatin1String("yes") && mark != QLatin1String("no"))
            names << QStringLiteral("(unmarked) ") + action.attribute("Name");
        else if (mark == QLatin1String("yes"))
            names << action.attribute("Name");
    }
    return names;
}

/// A text outcome: no error, "@ResultType" "string", exactly that text.
inline void verifyTextOutcome(const SoapReply &reply, const QString &text)
{
    QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
    QCOMPARE(reply.document.attribute("ResultType"), QStringLiteral("string"));
    QCOMPARE(reply.document.ownText(), text);
}

/// The one row of a table whose cell a is SQL NULL, b an empty string and c the text NULL.
inline void verifyNullApartFromEmpty(const SoapReply &reply)
{
    QVERIFY2(reply.error().isEmpty(), qPrintable(reply.error()));
    QCOMPARE(reply.document.attribute("ResultType"), QStringLiteral("xml"));
    QCOMPARE(reply.document.childCount(), 1);
    const Document row = reply.document.firstChild();
    QCOMPARE(row.child("a").attribute("IsNull"), QStringLiteral("yes"));
    QCOMPARE(row.child("a").ownText(), QStringLiteral("NULL"));
    QVERIFY(!row.child("a").attribute("TextColor").isEmpty());
    QVERIFY(!row.child("b").hasAttribute("IsNull"));
    QCOMPARE(row.child("b").ownText(), QString());
    QVERIFY(!row.child("c").hasAttribute("IsNull"));
    QCOMPARE(row.child("c").ownText(), QStringLiteral("NULL"));
}

/// A reply's "@Outcomes", one entry per statement: its fields with the escapes undone.
inline QList<QStringList> outcomeLines(const SoapReply &reply)
{
    QList<QStringList> lines;
    const QString text = reply.document.attribute("Outcomes");
    if (text.isEmpty())
        return lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QStringList fields{QString()};
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('\t')) {
                fields.append(QString());
            } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                const QChar e = line.at(++i);
                fields.last() += e == QLatin1Char('n')   ? QLatin1Char('\n')
                                 : e == QLatin1Char('t') ? QLatin1Char('\t')
                                 : e == QLatin1Char('r') ? QLatin1Char('\r')
                                                         : e;
            } else {
                fields.last() += c;
            }
        }
        lines.append(fields);
    }
    return lines;
}

/// The table an earlier statement returned, carried in "@Table<n>"; none without one.
inline Document earlierTable(const SoapReply &reply, int statement)
{
    const QString xml = reply.document.attribute(QStringLiteral("Table%1").arg(statement));
    return xml.isEmpty() ? Document() : Document::parse(xml.toUtf8()).document;
}

class ToolsClient
{
public:
    ToolsClient(TestGateway &gateway, const ConnectionProfile &profile,
                const QString &name = QStringLiteral("tools"))
        : caller(gateway.port())
    {
        const QString password = name + QLatin1String(" password");
        gateway.addUser(name, password);
        userId = caller.login(name, password);
        ConnectionProfile p = profile;
        p.USERGUID = userId;
        connectionId = caller.save(p);
    }

    [[nodiscard]] bool ready() const { return userId != 0 && connectionId != 0; }

    /// A ParamsVO as the client's delegates send it: the given fields plus the delegate's fills.
    SoapReply call(const QString &operation, const QMap<QString, QString> &fields)
    {
        return callWith(caller, operation, fields);
    }

    /// The same request on another connection of the same session, for calls made at once.
    SoapReply callWith(SoapCaller &through, const QString &operation, const QMap<QString, QString> &fields)
    {
        QString xml = element(QStringLiteral("CONNECTIONID"), QString::number(connectionId));
        for (auto it = fields.begin(); it != fields.end(); ++it)
            xml += element(it.key(), it.value());
        xml += element(QStringLiteral("SCHEMA_INDEX"), QStringLiteral("-1"));
        xml += element(QStringLiteral("USERGUID"), QString::number(userId));
        return through.post(operation, QStringLiteral("<o:params>%1</o:params>").arg(xml));
    }

    SoapReply sql(const QString &text)
    {
        return call(QStringLiteral("SqlEditor"), {{QStringLiteral("QUERY_STRING"), text}});
    }

    /// The action's statement for a row, with every placeholder filled by `value`, then executed.
    SoapReply runAction(const QString &objectType, const QString &action, QMap<QString, QString> row,
                        const QString &value = {}, QString *statement = nullptr)
    {
        row.insert(QStringLiteral("OBJECT_TYPE_NAME"), objectType);
        row.insert(QStringLiteral("ACTION_NAME"), action);
        const SoapReply query = call(QStringLiteral("GetActionsQuery"), row);
        if (!query.error().isEmpty())
            return query;
        QString text = query.document.ownText();
        text.replace(QRegularExpression(QStringLiteral("<<.*?>>")), value);
        if (statement)
            *statement = text;
        return call(QStringLiteral("ExecuteActionsQueryResult"),
                    {{QStringLiteral("OBJECT_TYPE_NAME"), objectType},
                     {QStringLiteral("ACTION_NAME"), action},
                     {QStringLiteral("QUERY_STRING"), text}});
    }

    /// The values of one column over all rows of a table reply.
    static QStringList column(const SoapReply &reply, const QString &name)
    {
        QStringList values;
        for (const Document &row : reply.document.children())
            values << row.childText(name);
        return values;
    }

    SoapCaller caller;
    qint64 userId = 0;
    qint64 connectionId = 0;
};

} // namespace gatewaytest
