#pragma once

#include "business/WebService.h"

#include <QObject>
#include <QString>

/// The service locator: holds the one definition of the gateway's web service, registered as
/// "ORNAVELWebServices". Its description address follows the model's WEB_SERVER_PATH; calls go to
/// the root the user confirmed followed by WEB_SERVER_ENDPOINT_URI, so a description can never
/// send the session elsewhere. The application object creates the one locator and hands it out
/// through `Utilities::serviceLocator()`.
class ORNAVELSERVICES final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ORNAVELSERVICES)

public:
    static constexpr const char *WEB_SERVICES_NAME = "ORNAVELWebServices";

    explicit ORNAVELSERVICES(QObject *parent = nullptr);
    ~ORNAVELSERVICES() override;

    /// The definition registered under that name; nullptr for any other name.
    [[nodiscard]] WebService *getWebService(const QString &name) const;
    [[nodiscard]] WebService *ORNAVELWebServices() const { return m_webService; }

private:
    void followModel();

    WebService *m_webService = nullptr;
};
