/*
 * Keeps four display texts in step with the connection profile of one list row. setRecord moves
 * the change watches from the old profile to the new one, and both it and each watched signal lead
 * to update, which computes all the texts again and announces them with one signal.
 */
#include "ui/renderer/ConnectionsListRenderer.h"

#include "vo/ConnectionInfoVO.h"

ConnectionsListRenderer::ConnectionsListRenderer(QObject *parent) : QObject(parent) {}

ConnectionsListRenderer::~ConnectionsListRenderer() = default;

QObject *ConnectionsListRenderer::record() const
{
    return m_record;
}

void ConnectionsListRenderer::setRecord(QObject *record)
{
    if (record == m_record)
        return;
    // The old watches go first, or edits of the previous profile would keep triggering updates of
    // this row.
    for (const QMetaObject::Connection &watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();
    m_record = record;
    // A record of another type is still kept and returned by record, but leaves m_profile null, so
    // the texts are empty.
    m_profile = qobject_cast<ConnectionInfoVO *>(record);
    if (m_profile) {
        for (auto signal : {&ConnectionInfoVO::CONNECTION_NAMEChanged, &ConnectionInfoVO::DB_NAMEChanged,
                            &ConnectionInfoVO::DB_USER_NAMEChanged, &ConnectionInfoVO::DB_HOST_NAMEChanged,
                            &ConnectionInfoVO::DB_PORT_IDChanged, &ConnectionInfoVO::DB_TYPE_CDChanged})
            m_watches.append(connect(m_profile, signal, this, &ConnectionsListRenderer::update));
    }
    // The texts are ready before recordChanged, so its handlers already read those of the new
    // record.
    update();
    Q_EMIT recordChanged();
}

QString ConnectionsListRenderer::shortDescriptionOf(const ConnectionInfoVO *profile)
{
    if (!profile || profile->DB_NAME().isEmpty())
        return QString();
    return QStringLiteral("Database : ") + profile->DB_NAME() + QLatin1Char('\n');
}

// With database "shop", no user, host "db1" and port "5432" this gives three lines, Database, Host
// and Port. Without a port the text ends in a line break.
QString ConnectionsListRenderer::fullDescriptionOf(const ConnectionInfoVO *profile)
{
    if (!profile)
        return QString();
    QString text;
    if (!profile->DB_NAME().isEmpty())
        text += QStringLiteral("Database : ") + profile->DB_NAME() + QLatin1Char('\n');
    if (!profile->DB_USER_NAME().isEmpty())
        text += QStringLiteral("User : ") + profile->DB_USER_NAME() + QLatin1Char('\n');
    if (!profile->DB_HOST_NAME().isEmpty())
        text += QStringLiteral("Host : ") + profile->DB_HOST_NAME() + QLatin1Char('\n');
    if (!profile->DB_PORT_ID().isEmpty())
        text += QStringLiteral("Port : ") + profile->DB_PORT_ID();
    return text;
}

void ConnectionsListRenderer::update()
{
    const ConnectionInfoVO *profile = m_profile;
    m_title = profile ? profile->CONNECTION_NAME() : QString();
    m_shortDescription = shortDescriptionOf(profile);
    m_fullDescription = fullDescriptionOf(profile);
    m_databaseType = profile ? profile->DB_TYPE_CD() : QString();
    Q_EMIT textsChanged();
}
