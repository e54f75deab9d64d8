#pragma once

#include "util/MessageBoxHost.h"
#include "util/Reachability.h"
#include "vo/GridColumn.h"

#include <Document.h>

#include <QString>
#include <QStringList>

class Appearance;
class DialogUtils;
class ORNAVELSERVICES;

/// Static helpers shared by many screens and commands: the grid functions that turn result
/// documents into grid columns and vertical rows, and the shared shortcuts.
class Utilities final
{
public:
    Utilities() = delete;

    /// The ordered columns of a grid for a result document. A "@Direction" of "V" gives the two
    /// Name/Value columns; otherwise the first row's cells give one column each, headed by the
    /// "@ColumnNames" entries when their count matches, else by the cell names; a table without
    /// rows gets one column per "@ColumnNames" entry, with no data field.
    [[nodiscard]] static GridColumnList CreateGridCollumnsFromData(const ornavel::Document &document);

    /// The first row of a document as "node" rows with "Name" and "Value" attributes, under a root
    /// of the same name carrying every attribute of the document's root. A document without rows is
    /// given back as it is.
    [[nodiscard]] static ornavel::Document
    ConvertHorizantalToVerticalXmlData(const ornavel::Document &document);

    /// Hands memory freed by a big result back to the system, which the C library would otherwise
    /// keep for the process.
    static void releaseFreedMemory();

private:
    /// The header for a cell element name: upper-cased, first "_" (only the first) made a blank.
    [[nodiscard]] static QString modifyHeaderText(const QString &elementName);

    // ---- shared shortcuts ----
    // Message boxes, leaving the application, the common requests and opening screens by name.
    // Declared here and defined in UtilitiesShortcuts.cpp by the application shell; the grid
    // functions above are defined in Utilities.cpp.
public:
    /// What the application object creates once and hands out: the message box, the navigator,
    /// the reachability check, the service locator and the appearance. Set at start-up (and by
    /// tests).
    static void setMessageBoxHost(MessageBoxHost *host);
    [[nodiscard]] static MessageBoxHost *messageBoxHost();
    static void setNavigator(DialogUtils *navigator);
    [[nodiscard]] static DialogUtils *navigator();
    static void setReachability(Reachability *reachability);
    [[nodiscard]] static Reachability *reachability();
    static void setServiceLocator(ORNAVELSERVICES *services);
    [[nodiscard]] static ORNAVELSERVICES *serviceLocator();
    static void setAppearance(Appearance *appearance);
    [[nodiscard]] static Appearance *appearance();

    static void DisplayError(const QString &message, MessageBoxHost::OkHandler okHandler = {});
    static void DisplayInfo(const QString &message, MessageBoxHost::OkHandler okHandler = {});
    /// Asks before something that cannot be undone; onConfirm runs only on the confirm button.
    static void AskToConfirm(const QString &question, const QString &confirmText,
                             MessageBoxHost::OkHandler onConfirm);
    /// "Internet connection is not available." in the information form.
    static void ShowInternetConnectionUnavailable();
    /// Ends the application with exit code 0.
    static void ExitApp();
    /// Log out: the session ends on the server where it offers "logout", and here in any case.
    static void logout();
    /// After a logout or a session the server ended: the session's cookie is forgotten, the user
    /// too, and the login screen shows with that user's name.
    static void EndSession();

    static void getConnections();
    static void getDefaultSchema();
    static void getActions();
    /// The selected row's DDL; without a selected row, an error box and no request.
    static void GetDDLInfo();
    /// An INSERT statement for the selected row; without a selected row, an error box and no request.
    static void GenderateInsertStatemetForTable();

    static void OpenDatabaseExplorer();
    static void OpenActionView(const ornavel::Document &document = {});
    static void OpenDDLView();
    static void OpenGeneratedInsertStatementView();
    static void OpenDetailsView();
    static void OpenDBMonitorView(bool fetch);
    static void OpenDBMonitorDetailView();

private:
    static void raiseRowRequest(const QString &type);
};
