#pragma once

// A logged-in user of a real gateway with one connection profile, and the calls of the tools.

#include "GatewayTestSupport.h"

#include <QMap>

namespace gatewaytest {

/// The cells of one row of a result table, by element name.
inline QMap<QString, QString> cellsOf(const Document &row)
{
    QMap<QString, QString> cells;
    for (const Document &cell : row.children())
        cells.insert(cell.name(), cell.ownText());
    return cells;
}

/// The "@Name" of each action of a "GetActions" reply, in order.
inline QStringList actionNames(const SoapReply &reply)
{
    QStringList names;
    for (const Document &action : reply.document.children())
        names << action.attribute("Name");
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

class ToolsClient
{
public:
    ToolsClient(TestGateway &gateway, const ConnectionProfile &profile) : caller(gateway.port())
    {
        gateway.addUser(QStringLiteral("tools"), QStringLiteral("tools password"));
        userId = caller.login(QStringLiteral("tools"), QStringLiteral("tools password"));
        ConnectionProfile p = profile;
        p.USERGUID = userId;
        connectionId = caller.save(p);
    }

    [[nodiscard]] bool ready() const { return userId != 0 && connectionId != 0; }

    /// A ParamsVO as the client's delegates send it: the given fields plus the delegate's fills.
    SoapReply call(const QString &operation, const QMap<QString, QString> &fields)
    {
        QString xml = element(QStringLiteral("CONNECTIONID"), QString::number(connectionId));
        for (auto it = fields.begin(); it != fields.end(); ++it)
            xml += element(it.key(), it.value());
        xml += element(QStringLiteral("SCHEMA_INDEX"), QStringLiteral("-1"));
        xml += element(QStringLiteral("USERGUID"), QString::number(userId));
        return caller.post(operation, QStringLiteral("<o:params>%1</o:params>").arg(xml));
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
