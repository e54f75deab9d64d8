#pragma once

#include <Document.h>

#include <QString>

/// What the common error envelope of a reply says.
struct ReplyStatus
{
    bool failed = false;
    QString error;     ///< the root's "@Error", shown to the user unchanged
    QString errorCode; ///< the root's "@ErrorCode", "" when absent; read only on failure

    /// An expired or invalid session: the user goes back to the login screen. Codes compare as
    /// text, so "01" is an ordinary error.
    [[nodiscard]] bool isSessionError() const;
};

/// The error codes of the service, as texts; they are compared as texts.
class ErrorCodes final
{
public:
    ErrorCodes() = delete;

    static constexpr const char *ERROR_CODE_OFF = "0";
    static constexpr const char *ERROR_CODE_SESSION = "1";
    static constexpr const char *ERROR_CODE_USERAUTHENTICATION = "2";
    static constexpr const char *ERROR_CODE_CREATE_CONNECTION = "3";
    static constexpr const char *ERROR_CODE_DELETE_CONNECTION = "4";
    static constexpr const char *ERROR_CODE_GET_CONNECTION = "5";
    static constexpr const char *ERROR_CODE_GET_SCHEMA = "6";
    static constexpr const char *ERROR_CODE_DATAEXPLORER = "7";
    static constexpr const char *ERROR_CODE_ACTIONLIST = "8";
    static constexpr const char *ERROR_CODE_ACTIONQUERY = "9";
    static constexpr const char *ERROR_CODE_ACTIONQUERY_EXE = "10";
    static constexpr const char *ERROR_CODE_GET_DDL = "11";
    static constexpr const char *ERROR_CODE_DBMONITOR_OBJECT = "12";
    static constexpr const char *ERROR_CODE_DBMONITOR = "13";
    static constexpr const char *ERROR_CODE_DETAILVIEW = "14";
    static constexpr const char *ERROR_CODE_INSERTSTATEMENT = "15";
    static constexpr const char *ERROR_CODE_PERMISSIONDENIED = "16";

    /// The error envelope check every command makes first: a reply failed exactly when its root's
    /// "@Error" is non-empty; only then is "@ErrorCode" read. A none document, an empty one and a
    /// bare text value carry no "@Error" and so count as success.
    [[nodiscard]] static ReplyStatus checkReply(const ornavel::Document &reply);
};
