#pragma once

#include "model/ORNAVELMODEL.h"
#include "util/Appearance.h"
#include "util/Reachability.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class ConnectionController;
class DialogUtils;
class InformationBoxHost;
class ORNAVELSERVICES;
class QQmlApplicationEngine;
class QQuickWindow;

/// Probes one HTTP address and says whether it answers. Any HTTP status counts as an answer: a
/// server that replies is reachable, whatever it thinks of the request.
class ReachabilityMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReachabilityMonitor)

public:
    explicit ReachabilityMonitor(const QUrl &probeUrl, QObject *parent = nullptr);
    ~ReachabilityMonitor() override;

    /// Starts a probe unless one is under way.
    void start();
    [[nodiscard]] QUrl url() const { return m_url; }
    [[nodiscard]] bool isRunning() const { return m_reply != nullptr; }
    /// The last verdict; false before the first.
    [[nodiscard]] bool isAvailable() const { return m_available; }

    /// How long a probe may take before the address counts as unreachable.
    void setProbeTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

Q_SIGNALS:
    /// A probe has reached a verdict (it may equal the previous one).
    void statusChanged();

private:
    void finish();

    QUrl m_url;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_timeout{5000};
    bool m_available = false;
};

/// The application object: creates and owns the front controller, the service locator, the
/// navigator, the message boxes, the appearance and the QML engine with the main window, hands them
/// out through `Utilities`, and shows the first screen.
///
/// IsInternetConnectionAvailable says whether the device has a network, as the platform reports it
/// and follows its changes; a server on this device itself needs none. Whether the server answers is
/// left to each request, so a server that was down and is back is reached at the first try.
class ORNAVEL final : public QObject, public Reachability
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(ORNAVEL)
    Q_PROPERTY(Appearance *appearance READ appearance CONSTANT)

public:
    /// An empty fixedProbe leaves the device's network state to the platform. Tests give a fixed
    /// HTTP address to stand in for the network: it is up while that address answers. Not
    /// default-constructible, so the QML engine takes this object through create() instead of
    /// making a second one.
    explicit ORNAVEL(const QUrl &fixedProbe, QObject *parent = nullptr);
    ~ORNAVEL() override;

    /// The QML side reaches the one application object.
    static ORNAVEL *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    /// Builds the main window; the first screen follows once it has been created. False when the
    /// window cannot be built.
    bool start();

    /// The main container reports itself: it becomes the model's CONTAINER_OBJECT.
    Q_INVOKABLE void containerCreated(QQuickItem *container);

    /// Starts following the device's network and keeps IsInternetConnectionAvailable current.
    void NetworkChangeController();

    [[nodiscard]] QQuickWindow *window() const;
    [[nodiscard]] QQmlApplicationEngine *engine() const { return m_engine.get(); }
    [[nodiscard]] DialogUtils *dialogUtils() const { return m_dialogUtils; }
    [[nodiscard]] ORNAVELSERVICES *services() const { return m_services; }
    [[nodiscard]] Appearance *appearance() const { return m_appearance; }
    /// The monitor of the fixed probe; none when the platform reports the network.
    [[nodiscard]] ReachabilityMonitor *reachabilityMonitor() const { return m_monitor; }

    /// How often the fixed probe is asked again while it does not answer, or while the platform
    /// sends no network-change notifications.
    void setReprobeInterval(std::chrono::milliseconds interval);

    [[nodiscard]] bool networkReaches(const QString &root) const override;

private:
    [[nodiscard]] bool deviceOnline() const;
    void DisplayInitialDialog();
    void serviceMonitorStatusHandler();
    void networkChangeHandler();
    /// The flag for the stored root, from what is known now.
    void updateFlag();

    QUrl m_fixedProbe;
    ConnectionController *m_controller = nullptr;
    ORNAVELSERVICES *m_services = nullptr;
    DialogUtils *m_dialogUtils = nullptr;
    Appearance *m_appearance = nullptr;
    std::unique_ptr<InformationBoxHost> m_messageBoxes;
    ReachabilityMonitor *m_monitor = nullptr;
    QTimer m_reprobe;
    bool m_following = false;
    bool m_networkNotifications = false;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

/// The model as a QML singleton: the one instance, never owned by the engine.
struct ORNAVELMODELForQml
{
    Q_GADGET
    QML_FOREIGN(ORNAVELMODEL)
    QML_SINGLETON
    QML_NAMED_ELEMENT(ORNAVELMODEL)

public:
    static ORNAVELMODEL *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};
