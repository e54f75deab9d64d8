/*
 * Owns the one WebService and keeps its two addresses in step with the model. The constructor
 * applies the stored settings, then subscribes to path changes and copies the addresses once by
 * hand, since the signal reports only later changes.
 */
#include "business/ORNAVELSERVICES.h"

#include "model/ORNAVELMODEL.h"

#include <QSettings>

ORNAVELSERVICES::ORNAVELSERVICES(QObject *parent) : QObject(parent), m_webService(new WebService(this))
{
    // "Memory for one result" in MiB; absent or 0 keeps the device's default.
    const qint64 budgetMiB = QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"))
                                 .value(QStringLiteral("results/memoryBudgetMiB"), 0)
                                 .toLongLong();
    // A negative setting is ignored like 0; 64 becomes 67108864 bytes.
    if (budgetMiB > 0) {
        m_webService->setResultMemoryBudget(budgetMiB * 1024 * 1024);
    }
    // The SQL editor shows its table as a grid alone (GridStore), never its row elements.
    m_webService->setGridOperations({QStringLiteral("SqlEditor")});
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    connect(model, &ORNAVELMODEL::WEB_SERVER_PATHChanged, this, &ORNAVELSERVICES::followModel);
    followModel();
}

ORNAVELSERVICES::~ORNAVELSERVICES() = default;

WebService *ORNAVELSERVICES::getWebService(const QString &name) const
{
    return name == QLatin1String(WEB_SERVICES_NAME) ? m_webService : nullptr;
}

void ORNAVELSERVICES::followModel()
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Without a confirmed root the endpoint is cleared as a whole, so the URI never stands alone
    // as an address.
    m_webService->setEndpointAddress(model->WEB_SERVER_ROOT_PATH().isEmpty()
                                         ? QString()
                                         : model->WEB_SERVER_ROOT_PATH() + model->WEB_SERVER_ENDPOINT_URI());
    m_webService->setDescriptionAddress(model->WEB_SERVER_PATH());
}
