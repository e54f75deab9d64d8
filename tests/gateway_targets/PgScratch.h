#pragma once

// A PostgreSQL database of the test's own on the server scripts/start-postgres provides, dropped
// when the test ends. Tests run in parallel with other engineers' on the same server.

#include "store/ConnectionProfile.h"

#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <libpq-fe.h>

namespace targettest {

inline QString pgSetting(const char *name)
{
    return qEnvironmentVariable(name);
}

inline bool pgConfigured()
{
    return !pgSetting("ORNAVEL_TEST_PG_HOST").isEmpty();
}

/// A profile for the test server, naming database `database`.
inline ornavel::gateway::ConnectionProfile pgProfile(const QString &database)
{
    ornavel::gateway::ConnectionProfile p;
    p.DB_TYPE_CD = QStringLiteral("PG");
    p.CONNECTION_NAME = QStringLiteral("test");
    p.DB_HOST_NAME = pgSetting("ORNAVEL_TEST_PG_HOST");
    p.DB_PORT_ID = pgSetting("ORNAVEL_TEST_PG_PORT");
    p.DB_NAME = database;
    p.DB_USER_NAME = pgSetting("ORNAVEL_TEST_PG_USER");
    p.DB_USER_PASSWORD = pgSetting("ORNAVEL_TEST_PG_PASSWORD");
    return p;
}

/// libpq straight to a database of the test server, for set-up and checks; the test login unless
/// another is named.
class PgAdmin
{
public:
    explicit PgAdmin(const QString &database = pgSetting("ORNAVEL_TEST_PG_DATABASE"),
                     const QString &login = pgSetting("ORNAVEL_TEST_PG_USER"),
                     const QString &loginPassword = pgSetting("ORNAVEL_TEST_PG_PASSWORD"))
    {
        const QByteArray host = pgSetting("ORNAVEL_TEST_PG_HOST").toUtf8();
        const QByteArray port = pgSetting("ORNAVEL_TEST_PG_PORT").toUtf8();
        const QByteArray user = login.toUtf8();
        const QByteArray password = loginPassword.toUtf8();
        const QByteArray db = database.toUtf8();
        const char *keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char *values[] = {host.constData(),     port.constData(), user.constData(),
                                password.constData(), db.constData(),   nullptr};
        m_conn = PQconnectdbParams(keys, values, 0);
        (void)exec(QStringLiteral("SET client_min_messages TO warning"));
    }
    ~PgAdmin() { PQfinish(m_conn); }
    PgAdmin(const PgAdmin &) = delete;
    PgAdmin &operator=(const PgAdmin &) = delete;

    [[nodiscard]] bool ok() const { return PQstatus(m_conn) == CONNECTION_OK; }
    [[nodiscard]] QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn)); }

    /// Runs SQL (several statements allowed); the error text, empty on success.
    QString exec(const QString &sql)
    {
        PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        QString message;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            message = QString::fromUtf8(PQresultErrorMessage(result));
        PQclear(result);
        return message;
    }

    /// The first cell of a query, "" on an error or no rows.
    QString scalar(const QString &sql)
    {
        PGresult *result = PQexec(m_conn, sql.toUtf8().constData());
        QString value;
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = QString::fromUtf8(PQgetvalue(result, 0, 0));
        PQclear(result);
        return value;
    }

private:
    PGconn *m_conn = nullptr;
};

/// A fresh database, dropped (with its connections) at the end of the scope.
class PgScratchDatabase
{
public:
    PgScratchDatabase()
        : m_name(QStringLiteral("ornavel_t_%1").arg(QRandomGenerator::global()->generate64(), 0, 16))
    {
        PgAdmin admin;
        if (!admin.ok()) {
            m_error = admin.error();
            return;
        }
        m_error = admin.exec(QStringLiteral("CREATE DATABASE %1").arg(m_name));
    }
    ~PgScratchDatabase()
    {
        PgAdmin admin;
        if (admin.ok())
            (void)admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    }
    PgScratchDatabase(const PgScratchDatabase &) = delete;
    PgScratchDatabase &operator=(const PgScratchDatabase &) = delete;

    [[nodiscard]] bool ok() const { return m_error.isEmpty(); }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString name() const { return m_name; }

private:
    QString m_name;
    QString m_error;
};

} // namespace targettest
