#pragma once

// The explorer's requests as the client sends them, against a real gateway on loopback: a row of
// one reply fills the next request the way ParamsVO.setProperties does.

#include "../gateway/GatewayTestSupport.h"

#include "soap/ServiceContract.h"

#include <QSet>

namespace targettest {

using namespace gatewaytest;

/// A ParamsVO as the client sends it: every field in wire order, text fields "" unless set.
class Params
{
public:
    Params(qint64 connectionId, qint64 userId, const QString &objectType, const QString &schema = {})
    {
        m_integers[QStringLiteral("CONNECTIONID")] = connectionId;
        m_integers[QStringLiteral("USERGUID")] = userId;
        m_integers[QStringLiteral("SCHEMA_INDEX")] = schema.isEmpty() ? -1 : 0;
        m_texts[QStringLiteral("OBJECT_TYPE_NAME")] = objectType;
        m_texts[QStringLiteral("SCHEMA_NAME")] = schema;
    }

    /// The cells of a grid row whose names are ParamsVO fields, OWNER (or OWNER_NAME) last,
    /// then the delegate's own fields again, as the client does it.
    Params &fromRow(const Document &row)
    {
        const QString objectType = m_texts.value(QStringLiteral("OBJECT_TYPE_NAME"));
        const qint64 connection = m_integers.value(QStringLiteral("CONNECTIONID"));
        const qint64 user = m_integers.value(QStringLiteral("USERGUID"));
        for (Document cell = row.firstChild(); cell; cell = cell.nextSibling()) {
            const QString name = cell.name();
            if (name == QLatin1String("OWNER") || name == QLatin1String("OWNER_NAME") || !isField(name))
                continue;
            if (m_integers.contains(name))
                m_integers[name] = cell.ownText().trimmed().toLongLong();
            else
                m_texts[name] = cell.ownText();
        }
        if (row.hasChild("OWNER"))
            m_texts[QStringLiteral("OWNER")] = row.childText("OWNER");
        else if (row.hasChild("OWNER_NAME"))
            m_texts[QStringLiteral("OWNER")] = row.childText("OWNER_NAME");
        m_texts[QStringLiteral("OBJECT_TYPE_NAME")] = objectType;
        m_integers[QStringLiteral("CONNECTIONID")] = connection;
        m_integers[QStringLiteral("USERGUID")] = user;
        return *this;
    }

    Params &set(const QString &field, const QString &value)
    {
        m_texts[field] = value;
        return *this;
    }

    [[nodiscard]] QString argument() const
    {
        QString fields;
        for (const auto &field : ornavel::gateway::soap::paramsFields()) {
            const QString name = QLatin1String(field.name);
            const QString value =
                m_integers.contains(name) ? QString::number(m_integers.value(name)) : m_texts.value(name);
            fields += element(name, value);
        }
        return QStringLiteral("<o:params>%1</o:params>").arg(fields);
    }

private:
    static bool isField(const QString &name)
    {
        static const QSet<QString> names = [] {
            QSet<QString> set;
            for (const auto &field : ornavel::gateway::soap::paramsFields())
                set.insert(QLatin1String(field.name));
            return set;
        }();
        return names.contains(name);
    }

    QHash<QString, QString> m_texts;
    QHash<QString, qint64> m_integers;
};

/// The child of the schema reply whose "@Name" is `name`, whatever its element name.
inline Document listNamed(const Document &root, const char *name)
{
    for (Document child = root.firstChild(); child; child = child.nextSibling()) {
        if (child.attribute("Name") == QLatin1String(name))
            return child;
    }
    return {};
}

/// The row of a grid whose cell `field` reads `value`.
inline Document rowWith(const Document &grid, const char *field, const QString &value)
{
    for (Document row = grid.firstChild(); row; row = row.nextSibling()) {
        if (row.childText(field) == value)
            return row;
    }
    return {};
}

/// The column-name list agrees with the cells of every row, so the client takes the captions.
inline bool captionsFitCells(const Document &grid)
{
    const int captions = int(grid.attribute("ColumnNames").split(QLatin1Char(',')).size());
    for (Document row = grid.firstChild(); row; row = row.nextSibling()) {
        if (row.childCount() != captions)
            return false;
    }
    return true;
}

/// Every cell element name of a grid that is not a ParamsVO field: the ones that carry nothing
/// into the next request.
inline QStringList cellNames(const Document &grid)
{
    QStringList names;
    const Document row = grid.firstChild();
    for (Document cell = row.firstChild(); cell; cell = cell.nextSibling())
        names << cell.name();
    return names;
}

/// The "node"-free vertical record of a detail tab: cell name to text.
inline QHash<QString, QString> record(const Document &grid)
{
    QHash<QString, QString> values;
    const Document row = grid.firstChild();
    for (Document cell = row.firstChild(); cell; cell = cell.nextSibling())
        values.insert(cell.name(), cell.ownText());
    return values;
}

class Explorer
{
public:
    Explorer(SoapCaller &caller, qint64 userId, qint64 connectionId)
        : m_caller(caller), m_user(userId), m_connection(connectionId)
    {
    }

    [[nodiscard]] qint64 user() const { return m_user; }
    [[nodiscard]] qint64 connection() const { return m_connection; }

    SoapReply schemas()
    {
        ConnectionProfile p;
        p.CONNECTION_ID = m_connection;
        p.USERGUID = m_user;
        return m_caller.post(QStringLiteral("SchemasName"), connectionArgument(p));
    }

    [[nodiscard]] Params params(const QString &objectType, const QString &schema = {}) const
    {
        return Params(m_connection, m_user, objectType, schema);
    }

    SoapReply call(const char *operation, const Params &params)
    {
        return m_caller.post(QLatin1String(operation), params.argument());
    }

    SoapReply objects(const QString &objectType, const QString &schema)
    {
        return call("GetDatabaseData", params(objectType, schema));
    }

    /// Params for a request about one row of an object list.
    [[nodiscard]] Params about(const QString &objectType, const QString &schema, const Document &row) const
    {
        Params p = params(objectType, schema);
        p.fromRow(row);
        return p;
    }

    SoapReply detailTab(const QString &objectType, const QString &schema, const Document &row,
                        const QString &screen)
    {
        return call("Get_Detail_View",
                    about(objectType, schema, row).set(QStringLiteral("SCREEN_ID"), screen));
    }

private:
    SoapCaller &m_caller;
    qint64 m_user;
    qint64 m_connection;
};

} // namespace targettest
