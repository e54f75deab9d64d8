/*
 * Keeps the client's state in one Fields struct and exposes it through getters, setters and
 * argument-free change signals. A command passes a new value to a setter, assign() compares, swaps
 * and emits, and an observer then reads the value back through the getter. The web path is the
 * exception: the root's setter composes it, and it has no setter of its own. Directly connected
 * observers run inside the setter call, so fields that belong together are seen half updated
 * between two calls, and the order in which a command calls the setters matters.
 */
#pragma once

#include "vo/ConnectionInfoVO.h"
#include "vo/GridColumn.h"
#include "vo/ParamsVO.h"
#include "vo/RecordList.h"
#include "vo/SchemaVO.h"
#include "vo/UserInfoVO.h"

#include <Document.h>

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <utility>

/// The one shared state of the client. Commands and delegates write it; screens observe it.
///
/// Every field is a property whose NOTIFY signal fires only when an assignment changes it: by value
/// for text, numbers and flags, by identity for records, record lists, documents and column lists
/// (a reply is always a new document, so storing one always notifies). Records and record lists are
/// shared: the model holds one reference, and whoever takes one out keeps it alive past a
/// replacement with `sharedFromThis()`; a replaced value is released only after the change has been
/// announced. Only the user-interface thread touches the model.
class ORNAVELMODEL final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ORNAVELMODEL)
    Q_PROPERTY(QString WEB_SERVER_ROOT_PATH READ WEB_SERVER_ROOT_PATH WRITE setWEB_SERVER_ROOT_PATH NOTIFY
                   WEB_SERVER_ROOT_PATHChanged)
    Q_PROPERTY(QString WEB_SERVER_PATH READ WEB_SERVER_PATH NOTIFY WEB_SERVER_PATHChanged)
    Q_PROPERTY(QString WEB_SERVER_APP_PATH READ WEB_SERVER_APP_PATH CONSTANT)
    Q_PROPERTY(QString WEB_SERVER_ENDPOINT_URI READ WEB_SERVER_ENDPOINT_URI CONSTANT)
    Q_PROPERTY(UserInfoVO *USER_INFO READ USER_INFO NOTIFY USER_INFOChanged)
    Q_PROPERTY(ConnectionInfoVO *CONNECTION_VO READ CONNECTION_VO NOTIFY CONNECTION_VOChanged)
    Q_PROPERTY(RecordList *CONNECTIONS READ CONNECTIONS NOTIFY CONNECTIONSChanged)
    /// The database types the server said it serves with its last list ("CODE=Name;..."); empty
    /// when it did not say.
    Q_PROPERTY(
        QString DATABASE_TYPES READ DATABASE_TYPES WRITE setDATABASE_TYPES NOTIFY DATABASE_TYPESChanged)
    Q_PROPERTY(RecordList *SCHEMAS READ SCHEMAS NOTIFY SCHEMASChanged)
    Q_PROPERTY(RecordList *SCHEMAS_LIST READ SCHEMAS_LIST NOTIFY SCHEMAS_LISTChanged)
    Q_PROPERTY(SchemaVO *SELECTED_SCHEMA READ SELECTED_SCHEMA NOTIFY SELECTED_SCHEMAChanged)
    Q_PROPERTY(SchemaVO *SELECTED_SCHEMA_SYS_OBJECT READ SELECTED_SCHEMA_SYS_OBJECT NOTIFY
                   SELECTED_SCHEMA_SYS_OBJECTChanged)
    Q_PROPERTY(
        SchemaVO *SELECTED_SCHEMA_OBJECT READ SELECTED_SCHEMA_OBJECT NOTIFY SELECTED_SCHEMA_OBJECTChanged)
    Q_PROPERTY(
        ornavel::Document SELECTED_ROW READ SELECTED_ROW WRITE setSELECTED_ROW NOTIFY SELECTED_ROWChanged)
    Q_PROPERTY(QString SELECTED_ACTION_NAME READ SELECTED_ACTION_NAME WRITE setSELECTED_ACTION_NAME NOTIFY
                   SELECTED_ACTION_NAMEChanged)
    Q_PROPERTY(ornavel::DocumentList DATABASE_EXPLORER_GRID_DATA READ DATABASE_EXPLORER_GRID_DATA WRITE
                   setDATABASE_EXPLORER_GRID_DATA NOTIFY DATABASE_EXPLORER_GRID_DATAChanged)
    Q_PROPERTY(GridColumnList DATABASE_EXPLORER_GRID_COLLUMNS READ DATABASE_EXPLORER_GRID_COLLUMNS WRITE
                   setDATABASE_EXPLORER_GRID_COLLUMNS NOTIFY DATABASE_EXPLORER_GRID_COLLUMNSChanged)
    Q_PROPERTY(ornavel::DocumentList ACTIONS READ ACTIONS WRITE setACTIONS NOTIFY ACTIONSChanged)
    /// The actions of a monitor tab's rows, and the object type of that tab they were listed for.
    Q_PROPERTY(ornavel::DocumentList DB_MONITOR_ACTIONS READ DB_MONITOR_ACTIONS WRITE setDB_MONITOR_ACTIONS
                   NOTIFY DB_MONITOR_ACTIONSChanged)
    Q_PROPERTY(QString DB_MONITOR_ACTION_OBJECT_TYPE READ DB_MONITOR_ACTION_OBJECT_TYPE WRITE
                   setDB_MONITOR_ACTION_OBJECT_TYPE NOTIFY DB_MONITOR_ACTION_OBJECT_TYPEChanged)
    Q_PROPERTY(QString DDL_INFO READ DDL_INFO WRITE setDDL_INFO NOTIFY DDL_INFOChanged)
    Q_PROPERTY(QString GENERATED_INSERT_STATEMENT READ GENERATED_INSERT_STATEMENT WRITE
                   setGENERATED_INSERT_STATEMENT NOTIFY GENERATED_INSERT_STATEMENTChanged)
    Q_PROPERTY(ornavel::Document DETAIL_VIEW_HEADER_RESULT READ DETAIL_VIEW_HEADER_RESULT WRITE
                   setDETAIL_VIEW_HEADER_RESULT NOTIFY DETAIL_VIEW_HEADER_RESULTChanged)
    Q_PROPERTY(ornavel::Document DETAIL_VIEW_DATA_RESULT READ DETAIL_VIEW_DATA_RESULT WRITE
                   setDETAIL_VIEW_DATA_RESULT NOTIFY DETAIL_VIEW_DATA_RESULTChanged)
    Q_PROPERTY(ornavel::Document ACTIONS_RESULT READ ACTIONS_RESULT WRITE setACTIONS_RESULT NOTIFY
                   ACTIONS_RESULTChanged)
    Q_PROPERTY(ornavel::Document SQL_EDITOR_RESULT READ SQL_EDITOR_RESULT WRITE setSQL_EDITOR_RESULT NOTIFY
                   SQL_EDITOR_RESULTChanged)
    Q_PROPERTY(ornavel::Document DB_MONITOR_HEADER_RESULT READ DB_MONITOR_HEADER_RESULT WRITE
                   setDB_MONITOR_HEADER_RESULT NOTIFY DB_MONITOR_HEADER_RESULTChanged)
    Q_PROPERTY(ornavel::Document DB_MONITOR_DATA_RESULT READ DB_MONITOR_DATA_RESULT WRITE
                   setDB_MONITOR_DATA_RESULT NOTIFY DB_MONITOR_DATA_RESULTChanged)
    Q_PROPERTY(
        ornavel::Document DB_MONITOR_DETAIL_VIEW_HEADER_RESULT READ DB_MONITOR_DETAIL_VIEW_HEADER_RESULT WRITE
            setDB_MONITOR_DETAIL_VIEW_HEADER_RESULT NOTIFY DB_MONITOR_DETAIL_VIEW_HEADER_RESULTChanged)
    Q_PROPERTY(
        ornavel::Document DB_MONITOR_DETAIL_VIEW_DATA_RESULT READ DB_MONITOR_DETAIL_VIEW_DATA_RESULT WRITE
            setDB_MONITOR_DETAIL_VIEW_DATA_RESULT NOTIFY DB_MONITOR_DETAIL_VIEW_DATA_RESULTChanged)
    Q_PROPERTY(QString DB_MONITOR_DETAIL_VIEW_SCREEN_NAME READ DB_MONITOR_DETAIL_VIEW_SCREEN_NAME WRITE
                   setDB_MONITOR_DETAIL_VIEW_SCREEN_NAME NOTIFY DB_MONITOR_DETAIL_VIEW_SCREEN_NAMEChanged)
    Q_PROPERTY(ornavel::Document DB_MONITOR_SESSION_SELECTED_ROW READ DB_MONITOR_SESSION_SELECTED_ROW WRITE
                   setDB_MONITOR_SESSION_SELECTED_ROW NOTIFY DB_MONITOR_SESSION_SELECTED_ROWChanged)
    Q_PROPERTY(QObject *CONTAINER_OBJECT READ CONTAINER_OBJECT WRITE setCONTAINER_OBJECT NOTIFY
                   CONTAINER_OBJECTChanged)
    Q_PROPERTY(QString CURRENT_VIEW READ CURRENT_VIEW WRITE setCURRENT_VIEW NOTIFY CURRENT_VIEWChanged)
    Q_PROPERTY(bool IsLoginDialogVisible READ IsLoginDialogVisible WRITE setIsLoginDialogVisible NOTIFY
                   IsLoginDialogVisibleChanged)
    Q_PROPERTY(bool IsSettingsDialogVisible READ IsSettingsDialogVisible WRITE setIsSettingsDialogVisible
                   NOTIFY IsSettingsDialogVisibleChanged)
    Q_PROPERTY(bool IsConnectionsDialogVisible READ IsConnectionsDialogVisible WRITE
                   setIsConnectionsDialogVisible NOTIFY IsConnectionsDialogVisibleChanged)
    Q_PROPERTY(bool IsConnectionDetailsDialogVisible READ IsConnectionDetailsDialogVisible WRITE
                   setIsConnectionDetailsDialogVisible NOTIFY IsConnectionDetailsDialogVisibleChanged)
    Q_PROPERTY(bool IsDatabaseExplorerDialogVisible READ IsDatabaseExplorerDialogVisible WRITE
                   setIsDatabaseExplorerDialogVisible NOTIFY IsDatabaseExplorerDialogVisibleChanged)
    Q_PROPERTY(
        bool IsDataDefinitionLanguageDialogVisible READ IsDataDefinitionLanguageDialogVisible WRITE
            setIsDataDefinitionLanguageDialogVisible NOTIFY IsDataDefinitionLanguageDialogVisibleChanged)
    Q_PROPERTY(bool IsInsertStatementDialogVisible READ IsInsertStatementDialogVisible WRITE
                   setIsInsertStatementDialogVisible NOTIFY IsInsertStatementDialogVisibleChanged)
    Q_PROPERTY(bool IsDetailViewDialogVisible READ IsDetailViewDialogVisible WRITE
                   setIsDetailViewDialogVisible NOTIFY IsDetailViewDialogVisibleChanged)
    Q_PROPERTY(bool IsActionsDialogVisible READ IsActionsDialogVisible WRITE setIsActionsDialogVisible NOTIFY
                   IsActionsDialogVisibleChanged)
    Q_PROPERTY(bool IsSQLEditorDialogVisible READ IsSQLEditorDialogVisible WRITE setIsSQLEditorDialogVisible
                   NOTIFY IsSQLEditorDialogVisibleChanged)
    Q_PROPERTY(bool IsDatabaseMonitorDialogVisible READ IsDatabaseMonitorDialogVisible WRITE
                   setIsDatabaseMonitorDialogVisible NOTIFY IsDatabaseMonitorDialogVisibleChanged)
    Q_PROPERTY(bool IsDbmoniorDetailViewDialogVisible READ IsDbmoniorDetailViewDialogVisible WRITE
                   setIsDbmoniorDetailViewDialogVisible NOTIFY IsDbmoniorDetailViewDialogVisibleChanged)
    Q_PROPERTY(bool IsServerDialogVisible READ IsServerDialogVisible WRITE setIsServerDialogVisible NOTIFY
                   IsServerDialogVisibleChanged)
    /// The server screen's last check: a "ServerCheck" element with "@Answered" ("true" or
    /// "false"), "@RoundTripMs", "@At" (UTC, ISO 8601) and, unanswered, "@Message"; none while a
    /// check is under way and before the first.
    Q_PROPERTY(ornavel::Document SERVER_CHECK_RESULT READ SERVER_CHECK_RESULT WRITE setSERVER_CHECK_RESULT
                   NOTIFY SERVER_CHECK_RESULTChanged)
    Q_PROPERTY(bool showbusycursor READ showbusycursor WRITE setshowbusycursor NOTIFY showbusycursorChanged)
    /// Set while a screen shows a reply's rows as they arrive: the busy shade steps aside so that
    /// they can be scrolled; that screen keeps its own controls from sending a second request.
    Q_PROPERTY(
        bool busyShadeLifted READ busyShadeLifted WRITE setbusyShadeLifted NOTIFY busyShadeLiftedChanged)
    Q_PROPERTY(bool IsInternetConnectionAvailable READ IsInternetConnectionAvailable WRITE
                   setIsInternetConnectionAvailable NOTIFY IsInternetConnectionAvailableChanged)
    Q_PROPERTY(
        bool IS_REFRESH_DATA READ IS_REFRESH_DATA WRITE setIS_REFRESH_DATA NOTIFY IS_REFRESH_DATAChanged)
    Q_PROPERTY(QString CONNECTED_USER_NAME READ CONNECTED_USER_NAME WRITE setCONNECTED_USER_NAME NOTIFY
                   CONNECTED_USER_NAMEChanged)
    Q_PROPERTY(int CONNECTED_USER_ID READ CONNECTED_USER_ID WRITE setCONNECTED_USER_ID NOTIFY
                   CONNECTED_USER_IDChanged)
    Q_PROPERTY(bool ENABLE_DETAIL_VIEW READ ENABLE_DETAIL_VIEW WRITE setENABLE_DETAIL_VIEW NOTIFY
                   ENABLE_DETAIL_VIEWChanged)
    Q_PROPERTY(
        bool ENABLE_DDL_VIEW READ ENABLE_DDL_VIEW WRITE setENABLE_DDL_VIEW NOTIFY ENABLE_DDL_VIEWChanged)
    Q_PROPERTY(bool IsIosDevice READ IsIosDevice WRITE setIsIosDevice NOTIFY IsIosDeviceChanged)
    Q_PROPERTY(QString DATABASE_EXPLORER_GRID_MESSAGE READ DATABASE_EXPLORER_GRID_MESSAGE WRITE
                   setDATABASE_EXPLORER_GRID_MESSAGE NOTIFY DATABASE_EXPLORER_GRID_MESSAGEChanged)
    Q_PROPERTY(ornavel::Document LAST_REQUEST_FAILURE READ LAST_REQUEST_FAILURE WRITE setLAST_REQUEST_FAILURE
                   NOTIFY LAST_REQUEST_FAILUREChanged)

public:
    /// Only getInstance() should create the model; any second instance throws std::logic_error with
    /// "Only one ModelLocator instance should be instantiated" (a programming error) and leaves the
    /// first in place.
    explicit ORNAVELMODEL(QObject *parent = nullptr);
    // Clears the static pointer when it still refers to this object, so a later getInstance()
    // builds a new model instead of returning a dead one.
    ~ORNAVELMODEL() override;

    /// The one model, created on first use; it lives until the process ends.
    [[nodiscard]] static ORNAVELMODEL *getInstance();

    /// Tests only: every field of the one model back to its initial value (fresh records, initial
    /// documents and lists), announcing what changes, so that tests stay independent of their order.
    static void resetForTesting();

    [[nodiscard]] QString WEB_SERVER_ROOT_PATH() const { return m_fields.WEB_SERVER_ROOT_PATH; }
    /// Sets the root as given (no trimming, no check) and recomposes WEB_SERVER_PATH as the root
    /// followed directly by WEB_SERVER_APP_PATH, no separator added or removed.
    void setWEB_SERVER_ROOT_PATH(const QString &value);
    // Apart from the test reset, the value changes through setWEB_SERVER_ROOT_PATH(). It is empty,
    // not the bare app path, until that setter has run. Setting an empty root on a new model
    // leaves the root unchanged but composes the path, so WEB_SERVER_PATHChanged then fires by
    // itself.
    [[nodiscard]] QString WEB_SERVER_PATH() const { return m_fields.WEB_SERVER_PATH; }
    [[nodiscard]] QString WEB_SERVER_APP_PATH() const
    {
        // The leading slash joins this to the root as given: the root "host" yields
        // "host/VAZEdaZor/...", while "host/" yields "host//VAZEdaZor/...".
        return QStringLiteral("/VAZEdaZor/DOVEdivizEduZidIduredev?wsdl");
    }
    [[nodiscard]] QString WEB_SERVER_ENDPOINT_URI() const
    {
        // The path of WEB_SERVER_APP_PATH without its "?wsdl" query; the two literals are
        // independent, so a change to the path has to be made in both.
        return QStringLiteral("/VAZEdaZor/DOVEdivizEduZidIduredev");
    }
    // Returns a borrowed pointer: the model holds the reference, and a later setUSER_INFO() may
    // destroy the record once its signal has been delivered. Do not keep the raw pointer across
    // calls that can replace the user.
    [[nodiscard]] UserInfoVO *USER_INFO() const { return m_fields.USER_INFO.data(); }
    void setUSER_INFO(const QSharedPointer<UserInfoVO> &value)
    {
        // Storing the same record again is silent even when its properties changed in between.
        // LoginCommand fills a new UserInfoVO first and stores it afterwards, so observers meet a
        // complete record.
        assign(m_fields.USER_INFO, value, &ORNAVELMODEL::USER_INFOChanged);
    }
    [[nodiscard]] ConnectionInfoVO *CONNECTION_VO() const { return m_fields.CONNECTION_VO.data(); }
    void setCONNECTION_VO(const QSharedPointer<ConnectionInfoVO> &value)
    {
        // Editing the stored record in place leaves this pointer equal and so raises no
        // CONNECTION_VOChanged; that signal reports a different record, not different contents.
        assign(m_fields.CONNECTION_VO, value, &ORNAVELMODEL::CONNECTION_VOChanged);
    }
    [[nodiscard]] QString DATABASE_TYPES() const { return m_fields.DATABASE_TYPES; }
    void setDATABASE_TYPES(const QString &value)
    {
        // Compared by content, so a reply that brings the same text as the last one raises no
        // signal.
        assign(m_fields.DATABASE_TYPES, value, &ORNAVELMODEL::DATABASE_TYPESChanged);
    }
    // The list is held by the model; replacing it does not touch CONNECTION_VO, which may go on
    // holding a record from the earlier list.
    [[nodiscard]] RecordList *CONNECTIONS() const { return m_fields.CONNECTIONS.data(); }
    void setCONNECTIONS(const QSharedPointer<RecordList> &value)
    {
        assign(m_fields.CONNECTIONS, value, &ORNAVELMODEL::CONNECTIONSChanged);
    }
    // SchemaCommand fills this from the "DefaultSchemas" part of the reply: one SchemaVO per
    // category, with the object types below it in SUB_SCHEMAS. The plain schema names are in
    // SCHEMAS_LIST.
    [[nodiscard]] RecordList *SCHEMAS() const { return m_fields.SCHEMAS.data(); }
    void setSCHEMAS(const QSharedPointer<RecordList> &value)
    {
        assign(m_fields.SCHEMAS, value, &ORNAVELMODEL::SCHEMASChanged);
    }
    // Filled from the "Schemaslist" part of the same reply as SCHEMAS, but by a separate setter
    // call after it, so an observer of SCHEMASChanged still reads the earlier names.
    [[nodiscard]] RecordList *SCHEMAS_LIST() const { return m_fields.SCHEMAS_LIST.data(); }
    void setSCHEMAS_LIST(const QSharedPointer<RecordList> &value)
    {
        assign(m_fields.SCHEMAS_LIST, value, &ORNAVELMODEL::SCHEMAS_LISTChanged);
    }
    // A new reply puts the first entry of SCHEMAS_LIST here. When no first record is found there,
    // SchemaCommand leaves the earlier selection in place.
    [[nodiscard]] SchemaVO *SELECTED_SCHEMA() const { return m_fields.SELECTED_SCHEMA.data(); }
    void setSELECTED_SCHEMA(const QSharedPointer<SchemaVO> &value)
    {
        assign(m_fields.SELECTED_SCHEMA, value, &ORNAVELMODEL::SELECTED_SCHEMAChanged);
    }
    // The chosen category out of SCHEMAS. It is stored before its first sub-schema goes into
    // SELECTED_SCHEMA_OBJECT, so an observer of this signal can still read an object type of the
    // former category.
    [[nodiscard]] SchemaVO *SELECTED_SCHEMA_SYS_OBJECT() const
    {
        return m_fields.SELECTED_SCHEMA_SYS_OBJECT.data();
    }
    void setSELECTED_SCHEMA_SYS_OBJECT(const QSharedPointer<SchemaVO> &value)
    {
        assign(m_fields.SELECTED_SCHEMA_SYS_OBJECT, value, &ORNAVELMODEL::SELECTED_SCHEMA_SYS_OBJECTChanged);
    }
    // Taken from the SUB_SCHEMAS of the category in SELECTED_SCHEMA_SYS_OBJECT. When the category
    // has no such list or no first entry, SchemaCommand leaves this field as it was.
    [[nodiscard]] SchemaVO *SELECTED_SCHEMA_OBJECT() const { return m_fields.SELECTED_SCHEMA_OBJECT.data(); }
    void setSELECTED_SCHEMA_OBJECT(const QSharedPointer<SchemaVO> &value)
    {
        assign(m_fields.SELECTED_SCHEMA_OBJECT, value, &ORNAVELMODEL::SELECTED_SCHEMA_OBJECTChanged);
    }
    [[nodiscard]] ornavel::Document SELECTED_ROW() const { return m_fields.SELECTED_ROW; }
    void setSELECTED_ROW(const ornavel::Document &value)
    {
        assign(m_fields.SELECTED_ROW, value, &ORNAVELMODEL::SELECTED_ROWChanged);
    }
    [[nodiscard]] QString SELECTED_ACTION_NAME() const { return m_fields.SELECTED_ACTION_NAME; }
    void setSELECTED_ACTION_NAME(const QString &value)
    {
        assign(m_fields.SELECTED_ACTION_NAME, value, &ORNAVELMODEL::SELECTED_ACTION_NAMEChanged);
    }
    [[nodiscard]] ornavel::DocumentList DATABASE_EXPLORER_GRID_DATA() const
    {
        return m_fields.DATABASE_EXPLORER_GRID_DATA;
    }
    // GetDataCommand stores the rows here before it stores the columns, so a slot on this field's
    // signal reads the columns of the previous reply. Work that needs both can run on the columns'
    // signal, when the two come from the same reply.
    void setDATABASE_EXPLORER_GRID_DATA(const ornavel::DocumentList &value)
    {
        assign(m_fields.DATABASE_EXPLORER_GRID_DATA, value,
               &ORNAVELMODEL::DATABASE_EXPLORER_GRID_DATAChanged);
    }
    [[nodiscard]] GridColumnList DATABASE_EXPLORER_GRID_COLLUMNS() const
    {
        return m_fields.DATABASE_EXPLORER_GRID_COLLUMNS;
    }
    void setDATABASE_EXPLORER_GRID_COLLUMNS(const GridColumnList &value)
    {
        assign(m_fields.DATABASE_EXPLORER_GRID_COLLUMNS, value,
               &ORNAVELMODEL::DATABASE_EXPLORER_GRID_COLLUMNSChanged);
    }
    // Held apart from ACTIONS so that an actions reply for a monitor tab and one for the explorer
    // do not overwrite one another.
    [[nodiscard]] ornavel::DocumentList DB_MONITOR_ACTIONS() const { return m_fields.DB_MONITOR_ACTIONS; }
    void setDB_MONITOR_ACTIONS(const ornavel::DocumentList &value)
    {
        assign(m_fields.DB_MONITOR_ACTIONS, value, &ORNAVELMODEL::DB_MONITOR_ACTIONSChanged);
    }
    [[nodiscard]] QString DB_MONITOR_ACTION_OBJECT_TYPE() const
    {
        return m_fields.DB_MONITOR_ACTION_OBJECT_TYPE;
    }
    // This and DB_MONITOR_ACTIONS change in separate calls; between the two, an observer can pair
    // a list with another tab's object type. Keep the two writes together in one step.
    void setDB_MONITOR_ACTION_OBJECT_TYPE(const QString &value)
    {
        assign(m_fields.DB_MONITOR_ACTION_OBJECT_TYPE, value,
               &ORNAVELMODEL::DB_MONITOR_ACTION_OBJECT_TYPEChanged);
    }
    [[nodiscard]] ornavel::DocumentList ACTIONS() const { return m_fields.ACTIONS; }
    void setACTIONS(const ornavel::DocumentList &value)
    {
        assign(m_fields.ACTIONS, value, &ORNAVELMODEL::ACTIONSChanged);
    }
    [[nodiscard]] QString DDL_INFO() const { return m_fields.DDL_INFO; }
    void setDDL_INFO(const QString &value)
    {
        // The same DDL text as before raises no signal, yet GetDataCommand can still open the
        // screen, because it decides by CURRENT_VIEW and not by DDL_INFOChanged.
        assign(m_fields.DDL_INFO, value, &ORNAVELMODEL::DDL_INFOChanged);
    }
    [[nodiscard]] QString GENERATED_INSERT_STATEMENT() const { return m_fields.GENERATED_INSERT_STATEMENT; }
    void setGENERATED_INSERT_STATEMENT(const QString &value)
    {
        // As with DDL_INFO, the statement is stored before its screen opens, so the screen finds
        // the new text when it first reads the field.
        assign(m_fields.GENERATED_INSERT_STATEMENT, value, &ORNAVELMODEL::GENERATED_INSERT_STATEMENTChanged);
    }
    // The tabs of the detail view, kept separately from the data of a tab: a data reply replaces
    // DETAIL_VIEW_DATA_RESULT and leaves the tabs in place.
    [[nodiscard]] ornavel::Document DETAIL_VIEW_HEADER_RESULT() const
    {
        return m_fields.DETAIL_VIEW_HEADER_RESULT;
    }
    void setDETAIL_VIEW_HEADER_RESULT(const ornavel::Document &value)
    {
        assign(m_fields.DETAIL_VIEW_HEADER_RESULT, value, &ORNAVELMODEL::DETAIL_VIEW_HEADER_RESULTChanged);
    }
    [[nodiscard]] ornavel::Document DETAIL_VIEW_DATA_RESULT() const
    {
        return m_fields.DETAIL_VIEW_DATA_RESULT;
    }
    void setDETAIL_VIEW_DATA_RESULT(const ornavel::Document &value)
    {
        // This field holds one tab's data at a time; the next tab's reply replaces it, and
        // observers that still need the former document have to keep their own handle.
        assign(m_fields.DETAIL_VIEW_DATA_RESULT, value, &ORNAVELMODEL::DETAIL_VIEW_DATA_RESULTChanged);
    }
    [[nodiscard]] ornavel::Document ACTIONS_RESULT() const { return m_fields.ACTIONS_RESULT; }
    void setACTIONS_RESULT(const ornavel::Document &value)
    {
        assign(m_fields.ACTIONS_RESULT, value, &ORNAVELMODEL::ACTIONS_RESULTChanged);
    }
    // Holds a successful reply, an error reply or a built "Result" element with "CallFailed" set
    // to "yes", all three written by SQLEditorCommand. A reader tells them apart by the
    // attributes, and a cancelled query leaves the earlier outcome here.
    [[nodiscard]] ornavel::Document SQL_EDITOR_RESULT() const { return m_fields.SQL_EDITOR_RESULT; }
    void setSQL_EDITOR_RESULT(const ornavel::Document &value)
    {
        assign(m_fields.SQL_EDITOR_RESULT, value, &ORNAVELMODEL::SQL_EDITOR_RESULTChanged);
    }
    // Starts as a default-constructed document rather than one from createEmpty(), which
    // SQL_EDITOR_RESULT starts with; code that tests for a result not yet loaded has to use the
    // test that fits this field.
    [[nodiscard]] ornavel::Document DB_MONITOR_HEADER_RESULT() const
    {
        return m_fields.DB_MONITOR_HEADER_RESULT;
    }
    void setDB_MONITOR_HEADER_RESULT(const ornavel::Document &value)
    {
        assign(m_fields.DB_MONITOR_HEADER_RESULT, value, &ORNAVELMODEL::DB_MONITOR_HEADER_RESULTChanged);
    }
    [[nodiscard]] ornavel::Document DB_MONITOR_DATA_RESULT() const { return m_fields.DB_MONITOR_DATA_RESULT; }
    // Header and data are asked for by separate request types, so this can be replaced many times
    // under one header.
    void setDB_MONITOR_DATA_RESULT(const ornavel::Document &value)
    {
        assign(m_fields.DB_MONITOR_DATA_RESULT, value, &ORNAVELMODEL::DB_MONITOR_DATA_RESULTChanged);
    }
    // Separate from DB_MONITOR_HEADER_RESULT so that a detail view's header does not replace the
    // monitor's own.
    [[nodiscard]] ornavel::Document DB_MONITOR_DETAIL_VIEW_HEADER_RESULT() const
    {
        return m_fields.DB_MONITOR_DETAIL_VIEW_HEADER_RESULT;
    }
    void setDB_MONITOR_DETAIL_VIEW_HEADER_RESULT(const ornavel::Document &value)
    {
        assign(m_fields.DB_MONITOR_DETAIL_VIEW_HEADER_RESULT, value,
               &ORNAVELMODEL::DB_MONITOR_DETAIL_VIEW_HEADER_RESULTChanged);
    }
    [[nodiscard]] ornavel::Document DB_MONITOR_DETAIL_VIEW_DATA_RESULT() const
    {
        return m_fields.DB_MONITOR_DETAIL_VIEW_DATA_RESULT;
    }
    void setDB_MONITOR_DETAIL_VIEW_DATA_RESULT(const ornavel::Document &value)
    {
        assign(m_fields.DB_MONITOR_DETAIL_VIEW_DATA_RESULT, value,
               &ORNAVELMODEL::DB_MONITOR_DETAIL_VIEW_DATA_RESULTChanged);
    }
    [[nodiscard]] QString DB_MONITOR_DETAIL_VIEW_SCREEN_NAME() const
    {
        return m_fields.DB_MONITOR_DETAIL_VIEW_SCREEN_NAME;
    }
    // The name is compared by content: opening a detail view under the same name again changes
    // nothing here, so this signal cannot serve as a notice that the view was opened.
    void setDB_MONITOR_DETAIL_VIEW_SCREEN_NAME(const QString &value)
    {
        assign(m_fields.DB_MONITOR_DETAIL_VIEW_SCREEN_NAME, value,
               &ORNAVELMODEL::DB_MONITOR_DETAIL_VIEW_SCREEN_NAMEChanged);
    }
    [[nodiscard]] ornavel::Document DB_MONITOR_SESSION_SELECTED_ROW() const
    {
        return m_fields.DB_MONITOR_SESSION_SELECTED_ROW;
    }
    // Separate from SELECTED_ROW, so a choice in the monitor leaves the explorer's selected row as
    // it is.
    void setDB_MONITOR_SESSION_SELECTED_ROW(const ornavel::Document &value)
    {
        assign(m_fields.DB_MONITOR_SESSION_SELECTED_ROW, value,
               &ORNAVELMODEL::DB_MONITOR_SESSION_SELECTED_ROWChanged);
    }
    // A watched pointer, not an owned one: once the object is destroyed this returns null by
    // itself, and no CONTAINER_OBJECTChanged is emitted for it.
    [[nodiscard]] QObject *CONTAINER_OBJECT() const { return m_fields.CONTAINER_OBJECT.data(); }
    void setCONTAINER_OBJECT(QObject *value)
    {
        // Wrapping the raw pointer gives assign() the same type as the field. After the object has
        // died the field already equals null, so storing nullptr is then silent.
        assign(m_fields.CONTAINER_OBJECT, QPointer<QObject>(value), &ORNAVELMODEL::CONTAINER_OBJECTChanged);
    }
    // GetDataCommand compares this with ViewNames::DDLDialog and
    // ViewNames::GenerateInsertStatementDialog to decide whether a screen still has to be opened,
    // so it has to match the view really on display.
    [[nodiscard]] QString CURRENT_VIEW() const { return m_fields.CURRENT_VIEW; }
    void setCURRENT_VIEW(const QString &value)
    {
        // Storing a name leaves the dialog visibility flags unchanged; they have setters of their
        // own, and whoever switches views has to keep the two in step.
        assign(m_fields.CURRENT_VIEW, value, &ORNAVELMODEL::CURRENT_VIEWChanged);
    }
    // The first of the visibility flags. Each is an independent bool that starts false, so setting
    // this one to true does not lower another.
    [[nodiscard]] bool IsLoginDialogVisible() const { return m_fields.IsLoginDialogVisible; }
    void setIsLoginDialogVisible(bool value)
    {
        assign(m_fields.IsLoginDialogVisible, value, &ORNAVELMODEL::IsLoginDialogVisibleChanged);
    }
    [[nodiscard]] bool IsSettingsDialogVisible() const { return m_fields.IsSettingsDialogVisible; }
    void setIsSettingsDialogVisible(bool value)
    {
        assign(m_fields.IsSettingsDialogVisible, value, &ORNAVELMODEL::IsSettingsDialogVisibleChanged);
    }
    [[nodiscard]] bool IsConnectionsDialogVisible() const { return m_fields.IsConnectionsDialogVisible; }
    void setIsConnectionsDialogVisible(bool value)
    {
        // LoginCommand asks for the connections dialog before it requests the list, so the dialog
        // can be visible while CONNECTIONS still holds the earlier records.
        assign(m_fields.IsConnectionsDialogVisible, value, &ORNAVELMODEL::IsConnectionsDialogVisibleChanged);
    }
    [[nodiscard]] bool IsConnectionDetailsDialogVisible() const
    {
        return m_fields.IsConnectionDetailsDialogVisible;
    }
    void setIsConnectionDetailsDialogVisible(bool value)
    {
        assign(m_fields.IsConnectionDetailsDialogVisible, value,
               &ORNAVELMODEL::IsConnectionDetailsDialogVisibleChanged);
    }
    [[nodiscard]] bool IsDatabaseExplorerDialogVisible() const
    {
        return m_fields.IsDatabaseExplorerDialogVisible;
    }
    void setIsDatabaseExplorerDialogVisible(bool value)
    {
        assign(m_fields.IsDatabaseExplorerDialogVisible, value,
               &ORNAVELMODEL::IsDatabaseExplorerDialogVisibleChanged);
    }
    [[nodiscard]] bool IsDataDefinitionLanguageDialogVisible() const
    {
        return m_fields.IsDataDefinitionLanguageDialogVisible;
    }
    void setIsDataDefinitionLanguageDialogVisible(bool value)
    {
        // Stays separate from DDL_INFO: hiding the dialog keeps the text, and a later show finds
        // the last DDL until a new reply replaces it.
        assign(m_fields.IsDataDefinitionLanguageDialogVisible, value,
               &ORNAVELMODEL::IsDataDefinitionLanguageDialogVisibleChanged);
    }
    [[nodiscard]] bool IsInsertStatementDialogVisible() const
    {
        return m_fields.IsInsertStatementDialogVisible;
    }
    void setIsInsertStatementDialogVisible(bool value)
    {
        assign(m_fields.IsInsertStatementDialogVisible, value,
               &ORNAVELMODEL::IsInsertStatementDialogVisibleChanged);
    }
    [[nodiscard]] bool IsDetailViewDialogVisible() const { return m_fields.IsDetailViewDialogVisible; }
    void setIsDetailViewDialogVisible(bool value)
    {
        // Distinct from IsDbmoniorDetailViewDialogVisible, which belongs to the monitor's detail
        // view with its own header and data fields.
        assign(m_fields.IsDetailViewDialogVisible, value, &ORNAVELMODEL::IsDetailViewDialogVisibleChanged);
    }
    [[nodiscard]] bool IsActionsDialogVisible() const { return m_fields.IsActionsDialogVisible; }
    void setIsActionsDialogVisible(bool value)
    {
        assign(m_fields.IsActionsDialogVisible, value, &ORNAVELMODEL::IsActionsDialogVisibleChanged);
    }
    [[nodiscard]] bool IsSQLEditorDialogVisible() const { return m_fields.IsSQLEditorDialogVisible; }
    void setIsSQLEditorDialogVisible(bool value)
    {
        assign(m_fields.IsSQLEditorDialogVisible, value, &ORNAVELMODEL::IsSQLEditorDialogVisibleChanged);
    }
    [[nodiscard]] bool IsDatabaseMonitorDialogVisible() const
    {
        return m_fields.IsDatabaseMonitorDialogVisible;
    }
    void setIsDatabaseMonitorDialogVisible(bool value)
    {
        assign(m_fields.IsDatabaseMonitorDialogVisible, value,
               &ORNAVELMODEL::IsDatabaseMonitorDialogVisibleChanged);
    }
    [[nodiscard]] bool IsDbmoniorDetailViewDialogVisible() const
    {
        return m_fields.IsDbmoniorDetailViewDialogVisible;
    }
    void setIsDbmoniorDetailViewDialogVisible(bool value)
    {
        // The property, signal and field share this exact name, and a lookup by name, as from QML,
        // depends on it; renaming has to cover them together.
        assign(m_fields.IsDbmoniorDetailViewDialogVisible, value,
               &ORNAVELMODEL::IsDbmoniorDetailViewDialogVisibleChanged);
    }
    [[nodiscard]] bool IsServerDialogVisible() const { return m_fields.IsServerDialogVisible; }
    void setIsServerDialogVisible(bool value)
    {
        assign(m_fields.IsServerDialogVisible, value, &ORNAVELMODEL::IsServerDialogVisibleChanged);
    }
    // ServerCommand stores a new element per finished check, so two checks with equal outcomes
    // still notify; a cancelled check stores nothing.
    [[nodiscard]] ornavel::Document SERVER_CHECK_RESULT() const { return m_fields.SERVER_CHECK_RESULT; }
    void setSERVER_CHECK_RESULT(const ornavel::Document &value)
    {
        assign(m_fields.SERVER_CHECK_RESULT, value, &ORNAVELMODEL::SERVER_CHECK_RESULTChanged);
    }
    // A flag and not a counter: after two calls with true, a single false clears it, and the
    // signal has fired twice in all, once per change. Overlapping requests need a count kept
    // elsewhere.
    [[nodiscard]] bool showbusycursor() const { return m_fields.showbusycursor; }
    void setshowbusycursor(bool value)
    {
        assign(m_fields.showbusycursor, value, &ORNAVELMODEL::showbusycursorChanged);
    }
    [[nodiscard]] bool busyShadeLifted() const { return m_fields.busyShadeLifted; }
    void setbusyShadeLifted(bool value)
    {
        // Independent of showbusycursor: clearing the busy flag does not reset this one, so the
        // screen that raised it has to lower it again.
        assign(m_fields.busyShadeLifted, value, &ORNAVELMODEL::busyShadeLiftedChanged);
    }
    // Starts false, so until someone reports a network, LogoutCommand skips the server call and
    // ends the session locally.
    [[nodiscard]] bool IsInternetConnectionAvailable() const
    {
        return m_fields.IsInternetConnectionAvailable;
    }
    void setIsInternetConnectionAvailable(bool value)
    {
        assign(m_fields.IsInternetConnectionAvailable, value,
               &ORNAVELMODEL::IsInternetConnectionAvailableChanged);
    }
    // Since a repeated true is silent, this has to go back to false before the next true can raise
    // a signal.
    [[nodiscard]] bool IS_REFRESH_DATA() const { return m_fields.IS_REFRESH_DATA; }
    void setIS_REFRESH_DATA(bool value)
    {
        assign(m_fields.IS_REFRESH_DATA, value, &ORNAVELMODEL::IS_REFRESH_DATAChanged);
    }
    [[nodiscard]] QString CONNECTED_USER_NAME() const { return m_fields.CONNECTED_USER_NAME; }
    void setCONNECTED_USER_NAME(const QString &value)
    {
        assign(m_fields.CONNECTED_USER_NAME, value, &ORNAVELMODEL::CONNECTED_USER_NAMEChanged);
    }
    // Starts at 0, and nothing here ties it to CONNECTED_USER_NAME or USER_INFO; a change of user
    // has to set these fields separately.
    [[nodiscard]] int CONNECTED_USER_ID() const { return m_fields.CONNECTED_USER_ID; }
    void setCONNECTED_USER_ID(int value)
    {
        assign(m_fields.CONNECTED_USER_ID, value, &ORNAVELMODEL::CONNECTED_USER_IDChanged);
    }
    [[nodiscard]] bool ENABLE_DETAIL_VIEW() const { return m_fields.ENABLE_DETAIL_VIEW; }
    void setENABLE_DETAIL_VIEW(bool value)
    {
        assign(m_fields.ENABLE_DETAIL_VIEW, value, &ORNAVELMODEL::ENABLE_DETAIL_VIEWChanged);
    }
    [[nodiscard]] bool ENABLE_DDL_VIEW() const { return m_fields.ENABLE_DDL_VIEW; }
    void setENABLE_DDL_VIEW(bool value)
    {
        assign(m_fields.ENABLE_DDL_VIEW, value, &ORNAVELMODEL::ENABLE_DDL_VIEWChanged);
    }
    [[nodiscard]] bool IsIosDevice() const { return m_fields.IsIosDevice; }
    void setIsIosDevice(bool value)
    {
        assign(m_fields.IsIosDevice, value, &ORNAVELMODEL::IsIosDeviceChanged);
    }
    // Not empty at the start: the initial text in Fields is returned until the first different
    // value is stored.
    [[nodiscard]] QString DATABASE_EXPLORER_GRID_MESSAGE() const
    {
        return m_fields.DATABASE_EXPLORER_GRID_MESSAGE;
    }
    void setDATABASE_EXPLORER_GRID_MESSAGE(const QString &value)
    {
        assign(m_fields.DATABASE_EXPLORER_GRID_MESSAGE, value,
               &ORNAVELMODEL::DATABASE_EXPLORER_GRID_MESSAGEChanged);
    }
    /// The last request that failed, written by its command: a "Failure" element with "@Event"
    /// (the event's name), "@Message", "@ErrorCode" and "@At" (UTC, ISO 8601); none before the
    /// first. Screens that keep their rows through a failed refresh read it for their note.
    [[nodiscard]] ornavel::Document LAST_REQUEST_FAILURE() const { return m_fields.LAST_REQUEST_FAILURE; }
    void setLAST_REQUEST_FAILURE(const ornavel::Document &value)
    {
        // A new "Failure" element differs by identity, so the same request failing twice with one
        // message is announced twice. A later success does not clear the field by itself; "@At"
        // tells how old the entry is.
        assign(m_fields.LAST_REQUEST_FAILURE, value, &ORNAVELMODEL::LAST_REQUEST_FAILUREChanged);
    }

Q_SIGNALS:
    // The signals carry no arguments because assign() takes a pointer to a member function without
    // parameters and the test reset invokes them with none; an observer reads the new value
    // through the getter. A new field needs its property, getter, setter, signal and an entry in
    // Fields.
    void WEB_SERVER_ROOT_PATHChanged();
    // Emitted after WEB_SERVER_ROOT_PATHChanged when both change, with both fields already
    // updated.
    void WEB_SERVER_PATHChanged();
    void USER_INFOChanged();
    void CONNECTION_VOChanged();
    void CONNECTIONSChanged();
    void DATABASE_TYPESChanged();
    void SCHEMASChanged();
    void SCHEMAS_LISTChanged();
    void SELECTED_SCHEMAChanged();
    void SELECTED_SCHEMA_SYS_OBJECTChanged();
    void SELECTED_SCHEMA_OBJECTChanged();
    void SELECTED_ROWChanged();
    void SELECTED_ACTION_NAMEChanged();
    void DATABASE_EXPLORER_GRID_DATAChanged();
    void DATABASE_EXPLORER_GRID_COLLUMNSChanged();
    void ACTIONSChanged();
    void DB_MONITOR_ACTIONSChanged();
    void DB_MONITOR_ACTION_OBJECT_TYPEChanged();
    void DDL_INFOChanged();
    void GENERATED_INSERT_STATEMENTChanged();
    void DETAIL_VIEW_HEADER_RESULTChanged();
    void DETAIL_VIEW_DATA_RESULTChanged();
    void ACTIONS_RESULTChanged();
    void SQL_EDITOR_RESULTChanged();
    void DB_MONITOR_HEADER_RESULTChanged();
    void DB_MONITOR_DATA_RESULTChanged();
    void DB_MONITOR_DETAIL_VIEW_HEADER_RESULTChanged();
    void DB_MONITOR_DETAIL_VIEW_DATA_RESULTChanged();
    void DB_MONITOR_DETAIL_VIEW_SCREEN_NAMEChanged();
    void DB_MONITOR_SESSION_SELECTED_ROWChanged();
    void CONTAINER_OBJECTChanged();
    void CURRENT_VIEWChanged();
    void IsLoginDialogVisibleChanged();
    void IsSettingsDialogVisibleChanged();
    void IsConnectionsDialogVisibleChanged();
    void IsConnectionDetailsDialogVisibleChanged();
    void IsDatabaseExplorerDialogVisibleChanged();
    void IsDataDefinitionLanguageDialogVisibleChanged();
    void IsInsertStatementDialogVisibleChanged();
    void IsDetailViewDialogVisibleChanged();
    void IsActionsDialogVisibleChanged();
    void IsSQLEditorDialogVisibleChanged();
    void IsDatabaseMonitorDialogVisibleChanged();
    void IsDbmoniorDetailViewDialogVisibleChanged();
    void IsServerDialogVisibleChanged();
    void SERVER_CHECK_RESULTChanged();
    void showbusycursorChanged();
    void busyShadeLiftedChanged();
    void IsInternetConnectionAvailableChanged();
    void IS_REFRESH_DATAChanged();
    void CONNECTED_USER_NAMEChanged();
    void CONNECTED_USER_IDChanged();
    void ENABLE_DETAIL_VIEWChanged();
    void ENABLE_DDL_VIEWChanged();
    void IsIosDeviceChanged();
    void DATABASE_EXPLORER_GRID_MESSAGEChanged();
    void LAST_REQUEST_FAILUREChanged();

private:
    /// Every field with its initial value, in one place: the reset for tests starts from a fresh set.
    struct Fields
    {
        // Both paths start empty; the app path gets added when a root is first set.
        QString WEB_SERVER_ROOT_PATH;
        QString WEB_SERVER_PATH;
        // Records start as objects, not null, so a binding that reads a property of USER_INFO
        // works before the first login.
        QSharedPointer<UserInfoVO> USER_INFO = UserInfoVO::create();
        QSharedPointer<ConnectionInfoVO> CONNECTION_VO = ConnectionInfoVO::create();
        QSharedPointer<RecordList> CONNECTIONS = RecordList::create();
        QString DATABASE_TYPES;
        QSharedPointer<RecordList> SCHEMAS = RecordList::create();
        QSharedPointer<RecordList> SCHEMAS_LIST = RecordList::create();
        // Three separate SchemaVO objects: each initializer calls create() on its own, so a
        // property set on one starting record does not show in another.
        QSharedPointer<SchemaVO> SELECTED_SCHEMA = SchemaVO::create();
        QSharedPointer<SchemaVO> SELECTED_SCHEMA_SYS_OBJECT = SchemaVO::create();
        QSharedPointer<SchemaVO> SELECTED_SCHEMA_OBJECT = SchemaVO::create();
        // createEmpty() here and Document() further down are two different starting values; keep a
        // field's form when editing, because the reset for tests restores exactly what stands
        // here.
        ornavel::Document SELECTED_ROW = ornavel::Document::createEmpty();
        QString SELECTED_ACTION_NAME;
        ornavel::DocumentList DATABASE_EXPLORER_GRID_DATA = ornavel::DocumentList();
        GridColumnList DATABASE_EXPLORER_GRID_COLLUMNS = GridColumnList::createEmpty();
        ornavel::DocumentList ACTIONS = ornavel::DocumentList::createEmpty();
        ornavel::DocumentList DB_MONITOR_ACTIONS = ornavel::DocumentList::createEmpty();
        QString DB_MONITOR_ACTION_OBJECT_TYPE;
        QString DDL_INFO;
        QString GENERATED_INSERT_STATEMENT;
        ornavel::Document DETAIL_VIEW_HEADER_RESULT = ornavel::Document::createEmpty();
        ornavel::Document DETAIL_VIEW_DATA_RESULT = ornavel::Document();
        ornavel::Document ACTIONS_RESULT = ornavel::Document::createEmpty();
        ornavel::Document SQL_EDITOR_RESULT = ornavel::Document::createEmpty();
        ornavel::Document DB_MONITOR_HEADER_RESULT = ornavel::Document();
        ornavel::Document DB_MONITOR_DATA_RESULT = ornavel::Document();
        ornavel::Document DB_MONITOR_DETAIL_VIEW_HEADER_RESULT = ornavel::Document();
        ornavel::Document DB_MONITOR_DETAIL_VIEW_DATA_RESULT = ornavel::Document();
        QString DB_MONITOR_DETAIL_VIEW_SCREEN_NAME;
        ornavel::Document DB_MONITOR_SESSION_SELECTED_ROW = ornavel::Document();
        // A QPointer rather than a QSharedPointer: the object has another owner, and the model
        // must not prolong or end its life.
        QPointer<QObject> CONTAINER_OBJECT = nullptr;
        QString CURRENT_VIEW;
        // m_fields is default-initialized, so the explicit false is needed; without it the bool
        // would hold an indeterminate value.
        bool IsLoginDialogVisible = false;
        bool IsSettingsDialogVisible = false;
        bool IsConnectionsDialogVisible = false;
        bool IsConnectionDetailsDialogVisible = false;
        bool IsDatabaseExplorerDialogVisible = false;
        bool IsDataDefinitionLanguageDialogVisible = false;
        bool IsInsertStatementDialogVisible = false;
        bool IsDetailViewDialogVisible = false;
        bool IsActionsDialogVisible = false;
        bool IsSQLEditorDialogVisible = false;
        bool IsDatabaseMonitorDialogVisible = false;
        bool IsDbmoniorDetailViewDialogVisible = false;
        bool IsServerDialogVisible = false;
        ornavel::Document SERVER_CHECK_RESULT;
        bool showbusycursor = false;
        bool busyShadeLifted = false;
        bool IsInternetConnectionAvailable = false;
        bool IS_REFRESH_DATA = false;
        QString CONNECTED_USER_NAME;
        int CONNECTED_USER_ID = 0;
        bool ENABLE_DETAIL_VIEW = false;
        bool ENABLE_DDL_VIEW = false;
        bool IsIosDevice = false;
        QString DATABASE_EXPLORER_GRID_MESSAGE = QStringLiteral("GRID MESSAGE : NO PREVILLAGE");
        ornavel::Document LAST_REQUEST_FAILURE;
    };

    /// Stores a value and announces it when it differs; the replaced value (a record the model
    /// alone held, say) lives until every observer has seen the new one.
    template <typename T, typename V> void assign(T &field, V &&value, void (ORNAVELMODEL::*changed)())
    {
        // The comparison uses the field type's own operator: content for QString, numbers and
        // flags, the pointed-to address for QSharedPointer and QPointer. The early return also
        // stops a loop in which an observer writes the same value back during the signal.
        if (field == value)
            return;
        // The swap comes before the emit, so an observer's getter returns the new value. previous
        // goes out of scope after the emit: a screen holding the old record's raw pointer can
        // still use it in its slot, but not after the setter returns, unless it holds its own
        // reference. A queued observer runs later, when the old record may be gone.
        [[maybe_unused]] const T previous = std::exchange(field, std::forward<V>(value));
        // A slot may call the same setter again with another value; that nested assign() finishes
        // before the outer emit reaches its next observer, which then reads the later value.
        Q_EMIT(this->*changed)();
    }

    // One struct in place of loose members lets the test reset exchange the whole state at once
    // and announce afterwards.
    Fields m_fields;
};
