#pragma once

#include <Document.h>

#include <QStringList>

/// The names under which the client reads result documents. A name that begins with "@" is an
/// attribute of the element it is applied to (as a rule the root); any other names a child element.
/// The values are UTF-8 so that they go straight to the fast lookups of Document.
class ApplicationSettings final
{
public:
    ApplicationSettings() = delete;

    static constexpr const char *ERROR_ATTRIBUTE = "@Error";
    static constexpr const char *ERROR_CODE_ATTRIBUTE = "@ErrorCode";
    static constexpr const char *ERROR_MESSAGE_ATTRIBUTE = "@ErrorMessage";
    /// Set by the app itself on the result it makes for a call that failed on its way (the
    /// connection broke, the reply was damaged), never read from a reply.
    static constexpr const char *CALL_FAILED_ATTRIBUTE = "@CallFailed";
    static constexpr const char *MESSAGE_ATTRIBUTE = "@Message";
    static constexpr const char *RESULT_TYPE_ATTRIBUTE = "@ResultType";
    static constexpr const char *DDL_PARAMS_ATTRIBUTE = "ParamsRequiredForDDL";
    static constexpr const char *COLUMNS_NAMES_ATTRIBUTE = "@ColumnNames";
    static constexpr const char *REQUIRED_PARAMS_ATTRIBUTE = "ParamsRequired";
    static constexpr const char *DIRECTION_ATTRIBUTE = "@Direction";
    static constexpr const char *IS_GRANT = "@IsGrant";
    static constexpr const char *IS_QUERY_EXECUTED = "@ActionStatusFlag";
    static constexpr const char *BACK_COLOR_ATTRIBUTE = "@BackColor";
    static constexpr const char *TEXT_COLOR_ATTRIBUTE = "@TextColor";
    static constexpr const char *VALUE_IS_IMAGE_ATTRIBUTE = "@ValueIsImage";
    static constexpr const char *OBJECT_TYPE_NAME_ATTRIBUTE = "@ObjectTypeName";
    static constexpr const char *DEFAULT_SCHEMAS_ATTRIBUTE = "@DefaultSchemas";
    static constexpr const char *SCHEMA_ATTRIBUTE = "@Schema";
    static constexpr const char *SCHEMA_NAME_ATTRIBUTE = "@ScreenName";
    static constexpr const char *DB_TYPE_ATTRIBUTE = "@DBType";
    static constexpr const char *SCREEN_ID_ATTRIBUTE = "@ScreenId";
    static constexpr const char *VALUE_ATTRIBUTE = "@Value";
    static constexpr const char *NAME_ATTRIBUTE = "@Name";
    static constexpr const char *USER_NAME_ATTRIBUTE = "@UserName";
    static constexpr const char *USER_ID_ATTRIBUTE = "@UserId";

    /// The document's (root element's) "@ColumnNames" split at every ",", untrimmed, empty pieces kept. An
    /// absent or empty attribute gives one empty name, never an empty list.
    [[nodiscard]] static QStringList getCollumnNames(const ornavel::Document &document);
};
