#include "ui/views/SQLEditorComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

SQLEditorComponent::SQLEditorComponent(QObject *parent)
    : PlaceholderScreen({&ORNAVELMODEL::IsSQLEditorDialogVisible,
                         &ORNAVELMODEL::IsSQLEditorDialogVisibleChanged,
                         &ORNAVELMODEL::setIsSQLEditorDialogVisible},
                        tr("SQL Editor"), parent)
{
}

SQLEditorComponent::~SQLEditorComponent() = default;

void SQLEditorComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
