#pragma once

#include <Document.h>

#include <QString>

#include <memory>
#include <optional>

/// What a delegate hands to its command; each key present or absent.
struct ServiceResponse
{
    std::optional<ornavel::Document> Result; ///< the reply, read as a document
    std::optional<QString> EventType;        ///< the event type the call was made for
    std::optional<QString> Fault;            ///< the text to show
    std::optional<QString> ErrorCode;        ///< the reply's "@ErrorCode", set only by commands
    bool Cancelled = false;                  ///< the user gave up on the call; nothing to show
};

/// The side of a command that a delegate answers.
class ServiceResponder
{
public:
    virtual ~ServiceResponder() = default;
    virtual void result(const ServiceResponse &response) = 0;
    virtual void fault(const ServiceResponse &response) = 0;

protected:
    ServiceResponder() = default;
    ServiceResponder(const ServiceResponder &) = default;
    ServiceResponder &operator=(const ServiceResponder &) = default;
};
