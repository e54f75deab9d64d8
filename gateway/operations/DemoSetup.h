#pragma once

#include "operations/GatewayServices.h"

#include <QByteArray>
#include <QString>

namespace ornavel::gateway {

struct DemoAccount
{
    QString userName;
    QByteArray password; ///< generated; shown once, stored only as a hash
    qint64 userId = 0;
    qint64 profileId = 0;
    QString databaseFile; ///< the sample database, inside the data folder
};

/// `ornavel-gateway demo`: writes the sample database into the data folder and adds the user
/// "demo" with a new random password and a connection profile for it. An earlier demo user is
/// removed first, with its profiles.
[[nodiscard]] Result<DemoAccount> setUpDemo(GatewayServices &services, const QString &dataDir);

} // namespace ornavel::gateway
