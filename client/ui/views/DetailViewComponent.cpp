#include "ui/views/DetailViewComponent.h"

#include "model/ORNAVELMODEL.h"
#include "util/Utilities.h"

DetailViewComponent::DetailViewComponent(QObject *parent)
    : PlaceholderScreen({&ORNAVELMODEL::IsDetailViewDialogVisible,
                         &ORNAVELMODEL::IsDetailViewDialogVisibleChanged,
                         &ORNAVELMODEL::setIsDetailViewDialogVisible},
                        tr("Detail View"), parent)
{
}

DetailViewComponent::~DetailViewComponent() = default;

void DetailViewComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
