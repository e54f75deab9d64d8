#include "ui/views/DetailViewComponent.h"

#include "util/DialogUtils.h"

DetailViewComponent::DetailViewComponent(QObject *parent)
    : PlaceholderScreen("IsDetailViewDialogVisible", tr("Detail View"), parent)
{
}

DetailViewComponent::~DetailViewComponent() = default;

void DetailViewComponent::back()
{
    if (DialogUtils *navigator = DialogUtils::current())
        navigator->DisplayDatabaseExplorerView();
}
