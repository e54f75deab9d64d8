#pragma once

#include "business/ServerDelegate.h"
#include "commands/AppCommand.h"
#include "model/ORNAVELMODEL.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

/// Handles "serverCheckEvent": asks the gateway in use whether it answers and stores the outcome,
/// with the round trip, in SERVER_CHECK_RESULT. A gateway that does not answer is what the check
/// is for: the screen says so, no message box on top.
class ServerCommand final : public AppCommand
{
public:
    static inline const QString EVENT_SERVER_CHECK = QStringLiteral("serverCheckEvent");

    [[nodiscard]] static std::shared_ptr<AppCommand> create()
    {
        return std::shared_ptr<AppCommand>(new ServerCommand());
    }

    void fault(const ServiceResponse &response) override
    {
        if (!response.Cancelled)
            store(false, response.Fault.value_or(QString()));
    }

protected:
    void call(const AppEventPtr &) override
    {
        m_sent.start();
        ServerDelegate::create(responder())->check();
    }

    void succeeded(const ServiceResponse &response) override
    {
        const ornavel::Document reply = response.Result.value_or(ornavel::Document());
        if (reply.isText() && reply.text() == QLatin1String("true"))
            store(true, {});
        else
            store(false, QObject::tr("The server answered, but not as an Ornavel gateway."));
    }

private:
    ServerCommand() = default;

    void store(bool answered, const QString &message) const
    {
        ornavel::Document check = ornavel::Document::createElement(QStringLiteral("ServerCheck"));
        check.setAttribute(QStringLiteral("Answered"),
                           answered ? QStringLiteral("true") : QStringLiteral("false"));
        check.setAttribute(QStringLiteral("RoundTripMs"), QString::number(m_sent.elapsed()));
        check.setAttribute(QStringLiteral("At"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        if (!message.isEmpty())
            check.setAttribute(QStringLiteral("Message"), message);
        ORNAVELMODEL::getInstance()->setSERVER_CHECK_RESULT(check);
    }

    QElapsedTimer m_sent;
};
