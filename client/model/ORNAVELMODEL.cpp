#include "model/ORNAVELMODEL.h"

#include <stdexcept>

namespace {
ORNAVELMODEL *s_instance = nullptr;
}

ORNAVELMODEL::ORNAVELMODEL(QObject *parent) : QObject(parent)
{
    if (s_instance) {
        throw std::logic_error("Only one ModelLocator instance should be instantiated");
    }
    s_instance = this;
}

ORNAVELMODEL::~ORNAVELMODEL()
{
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

ORNAVELMODEL *ORNAVELMODEL::getInstance()
{
    if (!s_instance) {
        // Kept for the whole run: deliberately never deleted, like the process-wide state it is.
        new ORNAVELMODEL;
    }
    return s_instance;
}

void ORNAVELMODEL::resetForTesting()
{
    ORNAVELMODEL *model = getInstance();
    model->setWEB_SERVER_ROOT_PATH(QString());
    model->setWebServerPath(QString());
    model->setUSER_INFO(UserInfoVO::create());
    model->setCONNECTION_VO(ConnectionInfoVO::create());
    model->setCONNECTIONS(RecordList::create());
    model->setSCHEMAS(RecordList::create());
    model->setSCHEMAS_LIST(RecordList::create());
    model->setSELECTED_SCHEMA(SchemaVO::create());
    model->setSELECTED_SCHEMA_SYS_OBJECT(SchemaVO::create());
    model->setSELECTED_SCHEMA_OBJECT(SchemaVO::create());
    model->setSELECTED_ROW(ornavel::Document::createEmpty());
    model->setSELECTED_ACTION_NAME(QString());
    model->setDATABASE_EXPLORER_GRID_DATA(ornavel::DocumentList());
    model->setDATABASE_EXPLORER_GRID_COLLUMNS(GridColumnList::createEmpty());
    model->setACTIONS(ornavel::DocumentList::createEmpty());
    model->setDDL_INFO(QString());
    model->setGENERATED_INSERT_STATEMENT(QString());
    model->setDETAIL_VIEW_HEADER_RESULT(ornavel::Document::createEmpty());
    model->setDETAIL_VIEW_DATA_RESULT(ornavel::Document());
    model->setACTIONS_RESULT(ornavel::Document::createEmpty());
    model->setSQL_EDITOR_RESULT(ornavel::Document::createEmpty());
    model->setDB_MONITOR_HEADER_RESULT(ornavel::Document());
    model->setDB_MONITOR_DATA_RESULT(ornavel::Document());
    model->setDB_MONITOR_DETAIL_VIEW_HEADER_RESULT(ornavel::Document());
    model->setDB_MONITOR_DETAIL_VIEW_DATA_RESULT(ornavel::Document());
    model->setDB_MONITOR_DETAIL_VIEW_SCREEN_NAME(QString());
    model->setDB_MONITOR_SESSION_SELECTED_ROW(ornavel::Document());
    model->setCONTAINER_OBJECT(nullptr);
    model->setCURRENT_VIEW(QString());
    model->setIsLoginDialogVisible(false);
    model->setIsSettingsDialogVisible(false);
    model->setIsConnectionsDialogVisible(false);
    model->setIsConnectionDetailsDialogVisible(false);
    model->setIsDatabaseExplorerDialogVisible(false);
    model->setIsDataDefinitionLanguageDialogVisible(false);
    model->setIsInsertStatementDialogVisible(false);
    model->setIsDetailViewDialogVisible(false);
    model->setIsActionsDialogVisible(false);
    model->setIsSQLEditorDialogVisible(false);
    model->setIsDatabaseMonitorDialogVisible(false);
    model->setIsDbmoniorDetailViewDialogVisible(false);
    model->setshowbusycursor(false);
    model->setIsInternetConnectionAvailable(false);
    model->setIS_REFRESH_DATA(false);
    model->setCONNECTED_USER_NAME(QString());
    model->setCONNECTED_USER_ID(0);
    model->setENABLE_DETAIL_VIEW(false);
    model->setENABLE_DDL_VIEW(false);
    model->setIsIosDevice(false);
    model->setDATABASE_EXPLORER_GRID_MESSAGE(QStringLiteral("GRID MESSAGE : NO PREVILLAGE"));
}

void ORNAVELMODEL::setWEB_SERVER_ROOT_PATH(const QString &value)
{
    // Both fields change before either is announced, so an observer of one reads the other fresh.
    const bool rootChanged = m_WEB_SERVER_ROOT_PATH != value;
    const QString path = value + WEB_SERVER_APP_PATH();
    const bool pathChanged = m_WEB_SERVER_PATH != path;
    m_WEB_SERVER_ROOT_PATH = value;
    m_WEB_SERVER_PATH = path;
    if (rootChanged) {
        Q_EMIT WEB_SERVER_ROOT_PATHChanged();
    }
    if (pathChanged) {
        Q_EMIT WEB_SERVER_PATHChanged();
    }
}

void ORNAVELMODEL::setWebServerPath(const QString &value)
{
    if (m_WEB_SERVER_PATH == value) {
        return;
    }
    m_WEB_SERVER_PATH = value;
    Q_EMIT WEB_SERVER_PATHChanged();
}

void ORNAVELMODEL::setUSER_INFO(const QSharedPointer<UserInfoVO> &value)
{
    replaceShared(m_USER_INFO, value, &ORNAVELMODEL::USER_INFOChanged);
}

void ORNAVELMODEL::setCONNECTION_VO(const QSharedPointer<ConnectionInfoVO> &value)
{
    replaceShared(m_CONNECTION_VO, value, &ORNAVELMODEL::CONNECTION_VOChanged);
}

void ORNAVELMODEL::setCONNECTIONS(const QSharedPointer<RecordList> &value)
{
    replaceShared(m_CONNECTIONS, value, &ORNAVELMODEL::CONNECTIONSChanged);
}

void ORNAVELMODEL::setSCHEMAS(const QSharedPointer<RecordList> &value)
{
    replaceShared(m_SCHEMAS, value, &ORNAVELMODEL::SCHEMASChanged);
}

void ORNAVELMODEL::setSCHEMAS_LIST(const QSharedPointer<RecordList> &value)
{
    replaceShared(m_SCHEMAS_LIST, value, &ORNAVELMODEL::SCHEMAS_LISTChanged);
}

void ORNAVELMODEL::setSELECTED_SCHEMA(const QSharedPointer<SchemaVO> &value)
{
    replaceShared(m_SELECTED_SCHEMA, value, &ORNAVELMODEL::SELECTED_SCHEMAChanged);
}

void ORNAVELMODEL::setSELECTED_SCHEMA_SYS_OBJECT(const QSharedPointer<SchemaVO> &value)
{
    replaceShared(m_SELECTED_SCHEMA_SYS_OBJECT, value, &ORNAVELMODEL::SELECTED_SCHEMA_SYS_OBJECTChanged);
}

void ORNAVELMODEL::setSELECTED_SCHEMA_OBJECT(const QSharedPointer<SchemaVO> &value)
{
    replaceShared(m_SELECTED_SCHEMA_OBJECT, value, &ORNAVELMODEL::SELECTED_SCHEMA_OBJECTChanged);
}

void ORNAVELMODEL::setSELECTED_ROW(const ornavel::Document &value)
{
    if (m_SELECTED_ROW == value) {
        return;
    }
    m_SELECTED_ROW = value;
    Q_EMIT SELECTED_ROWChanged();
}

void ORNAVELMODEL::setSELECTED_ACTION_NAME(const QString &value)
{
    if (m_SELECTED_ACTION_NAME == value) {
        return;
    }
    m_SELECTED_ACTION_NAME = value;
    Q_EMIT SELECTED_ACTION_NAMEChanged();
}

void ORNAVELMODEL::setDATABASE_EXPLORER_GRID_DATA(const ornavel::DocumentList &value)
{
    if (m_DATABASE_EXPLORER_GRID_DATA == value) {
        return;
    }
    m_DATABASE_EXPLORER_GRID_DATA = value;
    Q_EMIT DATABASE_EXPLORER_GRID_DATAChanged();
}

void ORNAVELMODEL::setDATABASE_EXPLORER_GRID_COLLUMNS(const GridColumnList &value)
{
    if (m_DATABASE_EXPLORER_GRID_COLLUMNS == value) {
        return;
    }
    m_DATABASE_EXPLORER_GRID_COLLUMNS = value;
    Q_EMIT DATABASE_EXPLORER_GRID_COLLUMNSChanged();
}

void ORNAVELMODEL::setACTIONS(const ornavel::DocumentList &value)
{
    if (m_ACTIONS == value) {
        return;
    }
    m_ACTIONS = value;
    Q_EMIT ACTIONSChanged();
}

void ORNAVELMODEL::setDDL_INFO(const QString &value)
{
    if (m_DDL_INFO == value) {
        return;
    }
    m_DDL_INFO = value;
    Q_EMIT DDL_INFOChanged();
}

void ORNAVELMODEL::setGENERATED_INSERT_STATEMENT(const QString &value)
{
    if (m_GENERATED_INSERT_STATEMENT == value) {
        return;
    }
    m_GENERATED_INSERT_STATEMENT = value;
    Q_EMIT GENERATED_INSERT_STATEMENTChanged();
}

void ORNAVELMODEL::setDETAIL_VIEW_HEADER_RESULT(const ornavel::Document &value)
{
    if (m_DETAIL_VIEW_HEADER_RESULT == value) {
        return;
    }
    m_DETAIL_VIEW_HEADER_RESULT = value;
    Q_EMIT DETAIL_VIEW_HEADER_RESULTChanged();
}

void ORNAVELMODEL::setDETAIL_VIEW_DATA_RESULT(const ornavel::Document &value)
{
    if (m_DETAIL_VIEW_DATA_RESULT == value) {
        return;
    }
    m_DETAIL_VIEW_DATA_RESULT = value;
    Q_EMIT DETAIL_VIEW_DATA_RESULTChanged();
}

void ORNAVELMODEL::setACTIONS_RESULT(const ornavel::Document &value)
{
    if (m_ACTIONS_RESULT == value) {
        return;
    }
    m_ACTIONS_RESULT = value;
    Q_EMIT ACTIONS_RESULTChanged();
}

void ORNAVELMODEL::setSQL_EDITOR_RESULT(const ornavel::Document &value)
{
    if (m_SQL_EDITOR_RESULT == value) {
        return;
    }
    m_SQL_EDITOR_RESULT = value;
    Q_EMIT SQL_EDITOR_RESULTChanged();
}

void ORNAVELMODEL::setDB_MONITOR_HEADER_RESULT(const ornavel::Document &value)
{
    if (m_DB_MONITOR_HEADER_RESULT == value) {
        return;
    }
    m_DB_MONITOR_HEADER_RESULT = value;
    Q_EMIT DB_MONITOR_HEADER_RESULTChanged();
}

void ORNAVELMODEL::setDB_MONITOR_DATA_RESULT(const ornavel::Document &value)
{
    if (m_DB_MONITOR_DATA_RESULT == value) {
        return;
    }
    m_DB_MONITOR_DATA_RESULT = value;
    Q_EMIT DB_MONITOR_DATA_RESULTChanged();
}

void ORNAVELMODEL::setDB_MONITOR_DETAIL_VIEW_HEADER_RESULT(const ornavel::Document &value)
{
    if (m_DB_MONITOR_DETAIL_VIEW_HEADER_RESULT == value) {
        return;
    }
    m_DB_MONITOR_DETAIL_VIEW_HEADER_RESULT = value;
    Q_EMIT DB_MONITOR_DETAIL_VIEW_HEADER_RESULTChanged();
}

void ORNAVELMODEL::setDB_MONITOR_DETAIL_VIEW_DATA_RESULT(const ornavel::Document &value)
{
    if (m_DB_MONITOR_DETAIL_VIEW_DATA_RESULT == value) {
        return;
    }
    m_DB_MONITOR_DETAIL_VIEW_DATA_RESULT = value;
    Q_EMIT DB_MONITOR_DETAIL_VIEW_DATA_RESULTChanged();
}

void ORNAVELMODEL::setDB_MONITOR_DETAIL_VIEW_SCREEN_NAME(const QString &value)
{
    if (m_DB_MONITOR_DETAIL_VIEW_SCREEN_NAME == value) {
        return;
    }
    m_DB_MONITOR_DETAIL_VIEW_SCREEN_NAME = value;
    Q_EMIT DB_MONITOR_DETAIL_VIEW_SCREEN_NAMEChanged();
}

void ORNAVELMODEL::setDB_MONITOR_SESSION_SELECTED_ROW(const ornavel::Document &value)
{
    if (m_DB_MONITOR_SESSION_SELECTED_ROW == value) {
        return;
    }
    m_DB_MONITOR_SESSION_SELECTED_ROW = value;
    Q_EMIT DB_MONITOR_SESSION_SELECTED_ROWChanged();
}

void ORNAVELMODEL::setCONTAINER_OBJECT(QObject *value)
{
    if (m_CONTAINER_OBJECT == value) {
        return;
    }
    m_CONTAINER_OBJECT = value;
    Q_EMIT CONTAINER_OBJECTChanged();
}

void ORNAVELMODEL::setCURRENT_VIEW(const QString &value)
{
    if (m_CURRENT_VIEW == value) {
        return;
    }
    m_CURRENT_VIEW = value;
    Q_EMIT CURRENT_VIEWChanged();
}

void ORNAVELMODEL::setIsLoginDialogVisible(bool value)
{
    if (m_IsLoginDialogVisible == value) {
        return;
    }
    m_IsLoginDialogVisible = value;
    Q_EMIT IsLoginDialogVisibleChanged();
}

void ORNAVELMODEL::setIsSettingsDialogVisible(bool value)
{
    if (m_IsSettingsDialogVisible == value) {
        return;
    }
    m_IsSettingsDialogVisible = value;
    Q_EMIT IsSettingsDialogVisibleChanged();
}

void ORNAVELMODEL::setIsConnectionsDialogVisible(bool value)
{
    if (m_IsConnectionsDialogVisible == value) {
        return;
    }
    m_IsConnectionsDialogVisible = value;
    Q_EMIT IsConnectionsDialogVisibleChanged();
}

void ORNAVELMODEL::setIsConnectionDetailsDialogVisible(bool value)
{
    if (m_IsConnectionDetailsDialogVisible == value) {
        return;
    }
    m_IsConnectionDetailsDialogVisible = value;
    Q_EMIT IsConnectionDetailsDialogVisibleChanged();
}

void ORNAVELMODEL::setIsDatabaseExplorerDialogVisible(bool value)
{
    if (m_IsDatabaseExplorerDialogVisible == value) {
        return;
    }
    m_IsDatabaseExplorerDialogVisible = value;
    Q_EMIT IsDatabaseExplorerDialogVisibleChanged();
}

void ORNAVELMODEL::setIsDataDefinitionLanguageDialogVisible(bool value)
{
    if (m_IsDataDefinitionLanguageDialogVisible == value) {
        return;
    }
    m_IsDataDefinitionLanguageDialogVisible = value;
    Q_EMIT IsDataDefinitionLanguageDialogVisibleChanged();
}

void ORNAVELMODEL::setIsInsertStatementDialogVisible(bool value)
{
    if (m_IsInsertStatementDialogVisible == value) {
        return;
    }
    m_IsInsertStatementDialogVisible = value;
    Q_EMIT IsInsertStatementDialogVisibleChanged();
}

void ORNAVELMODEL::setIsDetailViewDialogVisible(bool value)
{
    if (m_IsDetailViewDialogVisible == value) {
        return;
    }
    m_IsDetailViewDialogVisible = value;
    Q_EMIT IsDetailViewDialogVisibleChanged();
}

void ORNAVELMODEL::setIsActionsDialogVisible(bool value)
{
    if (m_IsActionsDialogVisible == value) {
        return;
    }
    m_IsActionsDialogVisible = value;
    Q_EMIT IsActionsDialogVisibleChanged();
}

void ORNAVELMODEL::setIsSQLEditorDialogVisible(bool value)
{
    if (m_IsSQLEditorDialogVisible == value) {
        return;
    }
    m_IsSQLEditorDialogVisible = value;
    Q_EMIT IsSQLEditorDialogVisibleChanged();
}

void ORNAVELMODEL::setIsDatabaseMonitorDialogVisible(bool value)
{
    if (m_IsDatabaseMonitorDialogVisible == value) {
        return;
    }
    m_IsDatabaseMonitorDialogVisible = value;
    Q_EMIT IsDatabaseMonitorDialogVisibleChanged();
}

void ORNAVELMODEL::setIsDbmoniorDetailViewDialogVisible(bool value)
{
    if (m_IsDbmoniorDetailViewDialogVisible == value) {
        return;
    }
    m_IsDbmoniorDetailViewDialogVisible = value;
    Q_EMIT IsDbmoniorDetailViewDialogVisibleChanged();
}

void ORNAVELMODEL::setshowbusycursor(bool value)
{
    if (m_showbusycursor == value) {
        return;
    }
    m_showbusycursor = value;
    Q_EMIT showbusycursorChanged();
}

void ORNAVELMODEL::setIsInternetConnectionAvailable(bool value)
{
    if (m_IsInternetConnectionAvailable == value) {
        return;
    }
    m_IsInternetConnectionAvailable = value;
    Q_EMIT IsInternetConnectionAvailableChanged();
}

void ORNAVELMODEL::setIS_REFRESH_DATA(bool value)
{
    if (m_IS_REFRESH_DATA == value) {
        return;
    }
    m_IS_REFRESH_DATA = value;
    Q_EMIT IS_REFRESH_DATAChanged();
}

void ORNAVELMODEL::setCONNECTED_USER_NAME(const QString &value)
{
    if (m_CONNECTED_USER_NAME == value) {
        return;
    }
    m_CONNECTED_USER_NAME = value;
    Q_EMIT CONNECTED_USER_NAMEChanged();
}

void ORNAVELMODEL::setCONNECTED_USER_ID(int value)
{
    if (m_CONNECTED_USER_ID == value) {
        return;
    }
    m_CONNECTED_USER_ID = value;
    Q_EMIT CONNECTED_USER_IDChanged();
}

void ORNAVELMODEL::setENABLE_DETAIL_VIEW(bool value)
{
    if (m_ENABLE_DETAIL_VIEW == value) {
        return;
    }
    m_ENABLE_DETAIL_VIEW = value;
    Q_EMIT ENABLE_DETAIL_VIEWChanged();
}

void ORNAVELMODEL::setENABLE_DDL_VIEW(bool value)
{
    if (m_ENABLE_DDL_VIEW == value) {
        return;
    }
    m_ENABLE_DDL_VIEW = value;
    Q_EMIT ENABLE_DDL_VIEWChanged();
}

void ORNAVELMODEL::setIsIosDevice(bool value)
{
    if (m_IsIosDevice == value) {
        return;
    }
    m_IsIosDevice = value;
    Q_EMIT IsIosDeviceChanged();
}

void ORNAVELMODEL::setDATABASE_EXPLORER_GRID_MESSAGE(const QString &value)
{
    if (m_DATABASE_EXPLORER_GRID_MESSAGE == value) {
        return;
    }
    m_DATABASE_EXPLORER_GRID_MESSAGE = value;
    Q_EMIT DATABASE_EXPLORER_GRID_MESSAGEChanged();
}
