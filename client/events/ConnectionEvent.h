/*
 * Carries a connection request to its command: the name passed to the base class selects the
 * command, EVENT_TYPE says which request it is, and ConnectionVO supplies the record.
 */
#pragma once

#include "events/AppEvent.h"
#include "vo/ConnectionInfoVO.h"

#include <QSharedPointer>

class ConnectionEvent final : public AppEvent
{
public:
    static inline const QString EVENT_CONNECTION = QStringLiteral("connectionEvent");
    static inline const QString EVENT_GET_CONNECTON = QStringLiteral("getConnectionEvent");
    static inline const QString EVENT_CREATE_CONNECTION = QStringLiteral("createConnectionEvent");
    static inline const QString EVENT_DELETE_CONNECTION = QStringLiteral("deleteConnectionEvent");
    static inline const QString EVENT_EDIT_CONNECTON = QStringLiteral("editConnectionEvent");

    /* A request without a record may omit connection, which leaves ConnectionVO null. */
    ConnectionEvent(const QString &name, QString type, QSharedPointer<ConnectionInfoVO> connection = {})
        : AppEvent(name), EVENT_TYPE(std::move(type)), ConnectionVO(std::move(connection))
    {
    }

    QString EVENT_TYPE;
    QSharedPointer<ConnectionInfoVO> ConnectionVO;
};
