#include "ORNAVEL.h"

#include "business/ORNAVELSERVICES.h"
#include "controller/ConnectionController.h"
#include "ui/components/ControlAccessibility.h"
#include "ui/components/InformationBox.h"
#include "ui/components/PasswordAccessibility.h"
#include "ui/views/SettingsComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QHostAddress>
#include <QJSEngine>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>

namespace {
QPointer<ORNAVEL> s_application;
constexpr std::chrono::milliseconds defaultReprobeInterval{30000};
} // namespace

ReachabilityMonitor::ReachabilityMonitor(const QUrl &probeUrl, QObject *parent)
    : QObject(parent), m_url(probeUrl)
{
    // A probe must say what the network says now, never what a cache remembers.
    m_network.setCache(nullptr);
}

ReachabilityMonitor::~ReachabilityMonitor()
{
    if (m_reply)
        m_reply->abort();
}

void ReachabilityMonitor::start()
{
    if (m_reply || m_url.isEmpty())
        return;
    QNetworkRequest request(m_url);
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_network.head(request);
    connect(m_reply, &QNetworkReply::finished, this, &ReachabilityMonitor::finish);
}

void ReachabilityMonitor::finish()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    m_available = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    reply->deleteLater();
    Q_EMIT statusChanged();
}

ORNAVEL::ORNAVEL(const QUrl &fixedProbe, QObject *parent) : QObject(parent), m_fixedProbe(fixedProbe)
{
    if (s_application)
        qFatal("Only one application object may exist");
    s_application = this;
    // Before Qt Quick loads, whose own accessibility would answer for password fields first.
    installPasswordAccessibility();
    installControlAccessibility();
    // The front controller first (it registers the event map), then the service locator.
    m_controller = new ConnectionController(this);
    m_services = new ORNAVELSERVICES(this);
    m_dialogUtils = new DialogUtils(this);
    m_appearance = new Appearance(this);
    m_messageBoxes = std::make_unique<InformationBoxHost>();
    Utilities::setServiceLocator(m_services);
    Utilities::setNavigator(m_dialogUtils);
    Utilities::setMessageBoxHost(m_messageBoxes.get());
    Utilities::setReachability(this);
    Utilities::setAppearance(m_appearance);
    m_reprobe.setInterval(defaultReprobeInterval);
    connect(&m_reprobe, &QTimer::timeout, this, [this] {
        if (m_monitor)
            m_monitor->start();
    });
}

ORNAVEL::~ORNAVEL()
{
    // The window and its screens go before the navigator that holds the screen objects.
    m_engine.reset();
    ORNAVELMODEL::getInstance()->setCONTAINER_OBJECT(nullptr);
    Utilities::setNavigator(nullptr);
    Utilities::setMessageBoxHost(nullptr);
    Utilities::setReachability(nullptr);
    Utilities::setServiceLocator(nullptr);
    Utilities::setAppearance(nullptr);
}

ORNAVEL *ORNAVEL::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(s_application, QJSEngine::CppOwnership);
    return s_application;
}

ORNAVELMODEL *ORNAVELMODELForQml::create(QQmlEngine *, QJSEngine *)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

bool ORNAVEL::start()
{
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // The module's QML types by import from anywhere, not only from files beside them.
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_engine->load(QUrl(QStringLiteral("qrc:/Ornavel/Main.qml")));
    // Screens need the main container to live in.
    if (!window() || !ORNAVELMODEL::getInstance()->CONTAINER_OBJECT())
        return false;
    DisplayInitialDialog();
    return true;
}

void ORNAVEL::containerCreated(QQuickItem *container)
{
    ORNAVELMODEL::getInstance()->setCONTAINER_OBJECT(container);
}

QQuickWindow *ORNAVEL::window() const
{
    if (!m_engine || m_engine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
}

void ORNAVEL::setReprobeInterval(std::chrono::milliseconds interval)
{
    m_reprobe.setInterval(interval);
}

void ORNAVEL::DisplayInitialDialog()
{
    NetworkChangeController();
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QSettings settings(QString::fromLatin1(SettingsComponent::SETTINGS_ORGANIZATION),
                             QString::fromLatin1(SettingsComponent::SETTINGS_APPLICATION));
    const QString root = settings.status() == QSettings::NoError
                             ? settings.value(QString::fromLatin1(SettingsComponent::SETTINGS_KEY)).toString()
                             : QString();
    if (!root.isEmpty()) {
        model->setWEB_SERVER_ROOT_PATH(root);
        m_dialogUtils->DisplayLoginDialog();
    } else {
        m_dialogUtils->DisplaySettingsDialog();
    }
}

void ORNAVEL::NetworkChangeController()
{
    if (m_following)
        return;
    m_following = true;
    // A root on this device needs no network, so the flag is about the root in use.
    connect(ORNAVELMODEL::getInstance(), &ORNAVELMODEL::WEB_SERVER_ROOT_PATHChanged, this,
            &ORNAVEL::updateFlag);

    if (!m_fixedProbe.isEmpty()) {
        m_monitor = new ReachabilityMonitor(m_fixedProbe, this);
        connect(m_monitor, &ReachabilityMonitor::statusChanged, this, &ORNAVEL::serviceMonitorStatusHandler);
        // Nothing notifies a change of a stand-in network: it is looked at again and again.
        m_reprobe.start();
        m_monitor->start();
        updateFlag();
        return;
    }
    m_networkNotifications =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (m_networkNotifications) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                &ORNAVEL::networkChangeHandler);
    }
    updateFlag();
}

bool ORNAVEL::deviceOnline() const
{
    if (m_monitor)
        return m_monitor->isAvailable();
    // A platform that cannot tell is taken at its word that requests may go; they say what fails.
    const QNetworkInformation *network = m_networkNotifications ? QNetworkInformation::instance() : nullptr;
    return !network || network->reachability() != QNetworkInformation::Reachability::Disconnected;
}

bool ORNAVEL::networkReaches(const QString &root) const
{
    if (deviceOnline())
        return true;
    // The stand-in network of a test decides alone; on a device, loopback works without a network.
    if (m_monitor)
        return false;
    const QString host = QUrl(root.trimmed()).host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void ORNAVEL::updateFlag()
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    model->setIsInternetConnectionAvailable(networkReaches(model->WEB_SERVER_ROOT_PATH()));
}

void ORNAVEL::serviceMonitorStatusHandler()
{
    updateFlag();
}

void ORNAVEL::networkChangeHandler()
{
    updateFlag();
}
