#include "ui/views/DetailViewComponent.h"

#include "util/Utilities.h"

DetailViewComponent::DetailViewComponent(QObject *parent)
    : PlaceholderScreen("IsDetailViewDialogVisible", tr("Detail View"), parent)
{
}

DetailViewComponent::~DetailViewComponent() = default;

void DetailViewComponent::back()
{
    if (Navigator *navigator = Utilities::navigator())
        navigator->DisplayDatabaseExplorerView();
}
