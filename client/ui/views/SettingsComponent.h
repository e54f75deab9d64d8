#pragma once

#include "business/WebService.h"
#include "ui/views/ScreenComponent.h"
#include "util/Appearance.h"

#include <Document.h>

#include <QPointer>
#include <QString>

#include <optional>

/// The server settings screen: the root address of the web server that hosts the service, and the
/// app's look. An address is kept only after the service at it has confirmed it. A certificate
/// the device does not trust can be trusted here, by hand, for that address alone.
class SettingsComponent : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(SettingsComponent)
    Q_PROPERTY(QString WEB_SERVER_ROOT_PATH READ WEB_SERVER_ROOT_PATH WRITE setWEB_SERVER_ROOT_PATH NOTIFY
                   WEB_SERVER_ROOT_PATHChanged)
    Q_PROPERTY(bool checking READ isChecking NOTIFY checkingChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(QString plainSuggestion READ plainSuggestion NOTIFY suggestionChanged)
    Q_PROPERTY(QString secureSuggestion READ secureSuggestion NOTIFY suggestionChanged)
    Q_PROPERTY(bool certificatePending READ certificatePending NOTIFY certificateChanged)
    Q_PROPERTY(bool certificateReplaced READ certificateReplaced NOTIFY certificateChanged)
    Q_PROPERTY(QString certificateAddress READ certificateAddress NOTIFY certificateChanged)
    Q_PROPERTY(QString certificateIssuedFor READ certificateIssuedFor NOTIFY certificateChanged)
    Q_PROPERTY(QString certificateSubject READ certificateSubject NOTIFY certificateChanged)
    Q_PROPERTY(QString certificateIssuer READ certificateIssuer NOTIFY certificateChanged)
    Q_PROPERTY(QString certificateValidity READ certificateValidity NOTIFY certificateChanged)
    Q_PROPERTY(QString certificateFingerprint READ certificateFingerprint NOTIFY certificateChanged)
    Q_PROPERTY(
        QString certificatePreviousFingerprint READ certificatePreviousFingerprint NOTIFY certificateChanged)
    Q_PROPERTY(QString certificateReason READ certificateReason NOTIFY certificateChanged)
    Q_PROPERTY(Appearance::Theme theme READ theme WRITE setTheme NOTIFY themeChanged)

public:
    /// Where the device keeps the confirmed root: its settings store, under this key.
    static constexpr const char *SETTINGS_ORGANIZATION = "Ornavel";
    static constexpr const char *SETTINGS_APPLICATION = "Ornavel";
    static constexpr const char *SETTINGS_KEY = "webserverurl";
    /// How long the check of a typed address may take: a port that accepts and never answers is
    /// told apart from a slow server this much sooner than a service call would be.
    static constexpr int kDefaultCheckTimeoutMs = 15 * 1000;

    SettingsComponent(const ScreenFlag &flag, QObject *parent);
    ~SettingsComponent() override;

    /// The screen's own copy of the root address, as typed.
    [[nodiscard]] QString WEB_SERVER_ROOT_PATH() const { return m_WEB_SERVER_ROOT_PATH; }
    void setWEB_SERVER_ROOT_PATH(const QString &value);
    /// A probe of the typed address is under way.
    [[nodiscard]] bool isChecking() const { return m_checking; }
    /// Opened from another screen with an address in use: it can be left without saving.
    [[nodiscard]] bool canGoBack() const { return !m_returnView.isEmpty(); }

    /// The typed address with http:// or https:// in front, while it was saved without a scheme;
    /// "" otherwise.
    [[nodiscard]] QString plainSuggestion() const { return m_plainSuggestion; }
    [[nodiscard]] QString secureSuggestion() const { return m_secureSuggestion; }

    /// A certificate waits for the user to trust it or not.
    [[nodiscard]] bool certificatePending() const { return m_certificate.has_value(); }
    /// It differs from the one trusted at that address before.
    [[nodiscard]] bool certificateReplaced() const;
    [[nodiscard]] QString certificateAddress() const;
    [[nodiscard]] QString certificateIssuedFor() const;
    [[nodiscard]] QString certificateSubject() const;
    [[nodiscard]] QString certificateIssuer() const;
    [[nodiscard]] QString certificateValidity() const;
    [[nodiscard]] QString certificateFingerprint() const;
    [[nodiscard]] QString certificatePreviousFingerprint() const;
    [[nodiscard]] QString certificateReason() const;

    [[nodiscard]] Appearance::Theme theme() const;
    /// Applied at once and kept, whether or not an address is saved.
    void setTheme(Appearance::Theme theme);

    void setCheckTimeout(int milliseconds) { m_checkTimeoutMs = milliseconds; }

    /// Notes where the user came from, so Back can return there.
    void aboutToShow() override;
    /// Shows the address in use, discarding unsaved typing.
    void Show() override;
    /// "Webserver Path Required." for a blank address, else empty.
    [[nodiscard]] Q_INVOKABLE QString validateForm() const;

    /// btnSave: validates, asks the service at the typed address to confirm it, and keeps it.
    Q_INVOKABLE void save();
    /// btnBack: the screen the user came from, nothing stored or changed.
    Q_INVOKABLE void back();
    /// Puts the suggested scheme in front of the typed address and saves it.
    Q_INVOKABLE void useSuggestion(bool secure);
    /// Trusts the certificate shown at its address from now on, and saves again.
    Q_INVOKABLE void trustCertificate();
    /// Leaves the certificate untrusted.
    Q_INVOKABLE void rejectCertificate();
    /// btnLogout: ends the application.
    Q_INVOKABLE void exitApplication();

Q_SIGNALS:
    void WEB_SERVER_ROOT_PATHChanged();
    void checkingChanged();
    void canGoBackChanged();
    void suggestionChanged();
    void certificateChanged();
    void themeChanged();

private:
    void setChecking(bool checking);
    void setSuggestions(const QString &plain, const QString &secure);
    void setCertificate(std::optional<CertificateProblem> problem);
    /// Asks the service at this root to confirm it ("ValidateServerUrl").
    void confirm(const QString &root);
    /// The probe of this save has answered; a probe replaced by a newer save is ignored.
    void probeReplied(const WebService *probe, const ornavel::Document &reply);
    void probeFailed(const WebService *probe, const QString &message);
    [[nodiscard]] bool finishProbe(const WebService *probe);
    void dropProbe();

    QPointer<WebService> m_probe;
    QString m_probedRoot;
    /// A certificate refused during the probe under way, that the user may trust.
    std::optional<CertificateProblem> m_refused;
    std::optional<CertificateProblem> m_certificate;

    QString m_WEB_SERVER_ROOT_PATH;
    QString m_returnView;
    QString m_plainSuggestion;
    QString m_secureSuggestion;
    int m_checkTimeoutMs = kDefaultCheckTimeoutMs;
    bool m_checking = false;
};
