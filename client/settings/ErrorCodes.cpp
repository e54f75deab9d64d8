/*
 * Turns the error attributes of a reply's root into a ReplyStatus; errorCode is filled in only for
 * a failure, so isSessionError() tests failed as well.
 */
#include "settings/ErrorCodes.h"

#include "settings/ApplicationSettings.h"

bool ReplyStatus::isSessionError() const
{
    return failed && errorCode == QLatin1String(ErrorCodes::ERROR_CODE_SESSION);
}

ReplyStatus ErrorCodes::checkReply(const ornavel::Document &reply)
{
    ReplyStatus status;
    status.error = reply.value(ApplicationSettings::ERROR_ATTRIBUTE);
    if (!status.error.isEmpty()) {
        status.failed = true;
        status.errorCode = reply.value(ApplicationSettings::ERROR_CODE_ATTRIBUTE);
    }
    return status;
}
