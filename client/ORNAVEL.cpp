#include "ORNAVEL.h"

#include "business/ORNAVELSERVICES.h"
#include "controller/ConnectionController.h"
#include "ui/components/InformationBox.h"
#include "ui/components/PasswordAccessibility.h"
#include "ui/views/SettingsComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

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

void ReachabilityMonitor::probe(const QUrl &url, bool fresh)
{
    if (m_reply && url == m_url && !fresh)
        return;
    if (m_reply) {
        QNetworkReply *stale = m_reply;
        m_reply = nullptr;
        stale->disconnect(this);
        stale->abort();
        stale->deleteLater();
    }
    m_url = url;
    start();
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
    // The front controller first (it registers the event map), then the service locator.
    m_controller = new ConnectionController(this);
    m_services = new ORNAVELSERVICES(this);
    m_dialogUtils = new DialogUtils(this);
    m_messageBoxes = std::make_unique<InformationBoxHost>();
    Utilities::setServiceLocator(m_services);
    Utilities::setNavigator(m_dialogUtils);
    Utilities::setMessageBoxHost(m_messageBoxes.get());
    Utilities::setReachability(this);
    m_reprobe.setInterval(defaultReprobeInterval);
    connect(&m_reprobe, &QTimer::timeout, this, [this] {
        if (m_monitor)
            probe();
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
    if (m_monitor)
        return;
    m_monitor = new ReachabilityMonitor(QUrl(), this);
    connect(m_monitor, &ReachabilityMonitor::statusChanged, this, &ORNAVEL::serviceMonitorStatusHandler);

    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // A new stored root is a new server to judge; the candidate of the settings screen has become it
    // or was given up.
    connect(model, &ORNAVELMODEL::WEB_SERVER_ROOT_PATHChanged, this, [this] {
        m_candidateRoot.clear();
        probe();
    });
    connect(model, &ORNAVELMODEL::IsSettingsDialogVisibleChanged, this, [this, model] {
        if (!model->IsSettingsDialogVisible() && !m_candidateRoot.isEmpty()) {
            m_candidateRoot.clear();
            probe();
        }
    });

    m_networkNotifications =
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (m_networkNotifications) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                &ORNAVEL::networkChangeHandler);
    } else {
        // Without the device's notifications the only way to notice a change is to look again.
        m_reprobe.start();
    }
    probe();
}

QUrl ORNAVEL::probeTarget() const
{
    if (!m_fixedProbe.isEmpty())
        return m_fixedProbe;
    const QString root = m_candidateRoot.isEmpty()
                             ? ORNAVELMODEL::getInstance()->WEB_SERVER_ROOT_PATH().trimmed()
                             : m_candidateRoot;
    const QUrl url(root);
    // An address that HTTP cannot reach is not ours to judge: the service call that follows says
    // what is wrong with it, which is clearer than a missing connection.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

void ORNAVEL::probe(bool fresh)
{
    const QUrl target = probeTarget();
    if (!target.isEmpty()) {
        m_monitor->probe(target, fresh);
        return;
    }
    m_monitor->probe(QUrl());
    const QNetworkInformation *network = m_networkNotifications ? QNetworkInformation::instance() : nullptr;
    setVerdict(!network || network->reachability() != QNetworkInformation::Reachability::Disconnected);
}

void ORNAVEL::recheck()
{
    // A probe under way may have started before the server came back: its verdict is stale.
    if (m_monitor)
        probe(true);
}

void ORNAVEL::checkRoot(const QString &root, Verdict done)
{
    NetworkChangeController();
    m_candidateRoot = root.trimmed();
    m_waiting.append(std::move(done));
    probe(true);
}

void ORNAVEL::serviceMonitorStatusHandler()
{
    setVerdict(m_monitor->isAvailable());
}

void ORNAVEL::setVerdict(bool available)
{
    ORNAVELMODEL::getInstance()->setIsInternetConnectionAvailable(available);
    // A server that does not answer yet (one still starting) is looked at again, so the user is
    // not held offline until the device's network happens to change.
    if (!m_networkNotifications || !available)
        m_reprobe.start();
    else
        m_reprobe.stop();
    const QList<Verdict> waiting = std::exchange(m_waiting, {});
    for (const Verdict &done : waiting)
        done(available);
}

void ORNAVEL::networkChangeHandler()
{
    probe();
}
