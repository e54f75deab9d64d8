/*
 * Takes a typed server root, has the service there confirm it, and only then puts it in the model
 * and the settings store. save() trims and tests the text; confirm() starts a WebService probe
 * that loads the description, calls ValidateServerUrl and ends in probeReplied() or probeFailed().
 * m_probe marks the one probe whose signals count, and m_checking and the model's busy cursor are
 * raised and lowered with it. A refused certificate waits in m_refused until the probe fails, then
 * moves to m_certificate for the user to decide; trustCertificate() pins it and probes the same
 * root again.
 */
#include "ui/views/SettingsComponent.h"

#include "business/CertificatePins.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ViewNames.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace {

QString joined(const QStringList &parts)
{
    return parts.join(QStringLiteral(", "));
}

} // namespace

SettingsComponent::SettingsComponent(const ScreenFlag &flag, QObject *parent)
    : ScreenComponent(flag, tr("Server Settings"), parent)
{
    if (Appearance *appearance = Utilities::appearance())
        connect(appearance, &Appearance::themeChanged, this, &SettingsComponent::themeChanged);
}

SettingsComponent::~SettingsComponent() = default;

void SettingsComponent::setWEB_SERVER_ROOT_PATH(const QString &value)
{
    if (value == m_WEB_SERVER_ROOT_PATH)
        return;
    m_WEB_SERVER_ROOT_PATH = value;
    // What was offered for the address before is about another one now.
    setSuggestions(QString(), QString());
    setCertificate(std::nullopt);
    Q_EMIT WEB_SERVER_ROOT_PATHChanged();
}

void SettingsComponent::setChecking(bool checking)
{
    if (checking == m_checking)
        return;
    m_checking = checking;
    Q_EMIT checkingChanged();
}

void SettingsComponent::setSuggestions(const QString &plain, const QString &secure)
{
    if (plain == m_plainSuggestion && secure == m_secureSuggestion)
        return;
    m_plainSuggestion = plain;
    m_secureSuggestion = secure;
    Q_EMIT suggestionChanged();
}

void SettingsComponent::setCertificate(std::optional<CertificateProblem> problem)
{
    // Only empty to empty is skipped. Certificates are not compared, so setting one always emits,
    // even if it equals the one shown.
    if (!problem && !m_certificate)
        return;
    m_certificate = std::move(problem);
    Q_EMIT certificateChanged();
}

bool SettingsComponent::certificateReplaced() const
{
    return m_certificate && m_certificate->changed();
}

QString SettingsComponent::certificateAddress() const
{
    return m_certificate ? m_certificate->address : QString();
}

QString SettingsComponent::certificateIssuedFor() const
{
    return m_certificate ? joined(CertificatePins::issuedFor(m_certificate->certificate)) : QString();
}

QString SettingsComponent::certificateSubject() const
{
    return m_certificate ? m_certificate->certificate.subjectDisplayName() : QString();
}

QString SettingsComponent::certificateIssuer() const
{
    if (!m_certificate)
        return QString();
    const QSslCertificate &c = m_certificate->certificate;
    return c.isSelfSigned() ? tr("itself (self-signed)") : c.issuerDisplayName();
}

QString SettingsComponent::certificateValidity() const
{
    if (!m_certificate)
        return QString();
    const QLocale locale;
    return tr("%1 to %2")
        .arg(locale.toString(m_certificate->certificate.effectiveDate().date(), QLocale::ShortFormat),
             locale.toString(m_certificate->certificate.expiryDate().date(), QLocale::ShortFormat));
}

QString SettingsComponent::certificateFingerprint() const
{
    return m_certificate ? CertificatePins::fingerprint(m_certificate->certificate) : QString();
}

QString SettingsComponent::certificatePreviousFingerprint() const
{
    return m_certificate ? m_certificate->pinnedFingerprint : QString();
}

QString SettingsComponent::certificateReason() const
{
    if (!m_certificate)
        return QString();
    QStringList reasons;
    for (const QSslError &error : m_certificate->errors)
        reasons.append(error.errorString());
    // Several errors can carry the same text. The first of each is kept in order, so A, B, A reads
    // "A; B".
    reasons.removeDuplicates();
    return reasons.join(QStringLiteral("; "));
}

Appearance::Theme SettingsComponent::theme() const
{
    const Appearance *appearance = Utilities::appearance();
    return appearance ? appearance->theme() : Appearance::Theme::System;
}

void SettingsComponent::setTheme(Appearance::Theme theme)
{
    if (Appearance *appearance = Utilities::appearance())
        appearance->setTheme(theme);
}

void SettingsComponent::aboutToShow()
{
    // The first start has nowhere to go back to: without an address nothing else works.
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Read here and not in Show(), because by then CURRENT_VIEW already names this screen.
    const QString from = model->CURRENT_VIEW();
    // An empty result turns canGoBack off. Coming from "ServerDialog" with an address in use gives
    // "ServerDialog"; reopening from this screen itself gives nothing, or Back would lead to where
    // the user already is.
    const QString back =
        model->WEB_SERVER_ROOT_PATH().isEmpty() || from == ViewNames::SettingsDialog ? QString() : from;
    if (back != m_returnView) {
        m_returnView = back;
        Q_EMIT canGoBackChanged();
    }
}

void SettingsComponent::Show()
{
    setWEB_SERVER_ROOT_PATH(ORNAVELMODEL::getInstance()->WEB_SERVER_ROOT_PATH());
    // The setter above returns early when the address has not changed, so leftovers of the last
    // visit must be cleared here as well.
    setSuggestions(QString(), QString());
    setCertificate(std::nullopt);
}

QString SettingsComponent::validateForm() const
{
    if (m_WEB_SERVER_ROOT_PATH.trimmed().isEmpty())
        return QStringLiteral("Webserver Path Required.");
    return QString();
}

void SettingsComponent::save()
{
    // The busy shade stops clicks, not the Enter key.
    if (m_checking)
        return;
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QString message = validateForm();
    if (!message.isEmpty()) {
        Utilities::DisplayError(message);
        return;
    }
    // The root is joined as typed after trimming: no scheme or slash is added or removed unasked.
    const QString root = m_WEB_SERVER_ROOT_PATH.trimmed();
    setCertificate(std::nullopt);
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (!scheme.match(root).hasMatch()) {
        // "server:8085" reads as a scheme "server" to a URL parser; the user meant a host.
        const QUrl plain(QStringLiteral("http://") + root, QUrl::StrictMode);
        if (plain.isValid() && !plain.host().isEmpty()) {
            setSuggestions(QStringLiteral("http://") + root, QStringLiteral("https://") + root);
            return;
        }
    }
    setSuggestions(QString(), QString());
    const Reachability *reachability = Utilities::reachability();
    // With a Reachability the question is about this very root; the model's general answer is only
    // the fallback.
    const bool online =
        reachability ? reachability->networkReaches(root) : model->IsInternetConnectionAvailable();
    if (!online) {
        Utilities::ShowInternetConnectionUnavailable();
        return;
    }
    confirm(root);
}

void SettingsComponent::useSuggestion(bool secure)
{
    // A copy, because the setter below clears both suggestions. The address now has a scheme, so
    // save() gets past the suggestion step and goes on to the probe.
    const QString address = secure ? m_secureSuggestion : m_plainSuggestion;
    if (address.isEmpty() || m_checking)
        return;
    setWEB_SERVER_ROOT_PATH(address);
    save();
}

void SettingsComponent::confirm(const QString &root)
{
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    model->setshowbusycursor(true);
    setChecking(true);
    // Kept apart from the text field, which can change during the check: what gets stored is the
    // root that was probed.
    m_probedRoot = root;
    m_refused.reset();
    // The old probe lives on until the event loop deletes it and may still emit. Its handlers
    // compare it with m_probe, which names the new one from here on, and do nothing.
    if (m_probe)
        m_probe->deleteLater();
    auto *probe = new WebService(this);
    m_probe = probe;
    probe->setTransferTimeout(m_checkTimeoutMs);
    probe->setEndpointAddress(m_probedRoot + model->WEB_SERVER_ENDPOINT_URI());
    probe->setDescriptionAddress(m_probedRoot + model->WEB_SERVER_APP_PATH());
    connect(probe, &WebService::certificateRefused, this, [this, probe](const CertificateProblem &problem) {
        // A problem that cannot be pinned is not kept, so probeFailed() reports it as a plain
        // message instead of offering a choice.
        if (probe == m_probe && problem.pinnable())
            m_refused = problem;
    });
    connect(probe, &WebService::serviceFault, this,
            [this, probe](const QString &fault) { probeFailed(probe, fault); });
    connect(probe, &WebService::descriptionLoaded, this, [this, probe] {
        // The call waits for the description to load, so a probe has two stages, and a failure in
        // either ends in probeFailed().
        PendingCall *call = probe->call(QStringLiteral("ValidateServerUrl"));
        connect(call, &PendingCall::succeeded, this,
                [this, probe](const ornavel::Document &reply) { probeReplied(probe, reply); });
        connect(call, &PendingCall::failed, this,
                [this, probe](const QString &fault) { probeFailed(probe, fault); });
    });
    // Started last, once the handlers are connected, so that no early signal is missed.
    probe->loadDescription();
}

// True at most once for each probe, since dropProbe() clears m_probe. If both serviceFault and
// failed report the same trouble, the second finds no match and the user sees one message.
bool SettingsComponent::finishProbe(const WebService *probe)
{
    if (probe != m_probe)
        return false;
    dropProbe();
    return true;
}

void SettingsComponent::dropProbe()
{
    if (!m_probe)
        return;
    // This can run inside a signal of the probe itself, so deleting it at once would destroy an
    // object that is still emitting.
    m_probe->deleteLater();
    m_probe = nullptr;
    ORNAVELMODEL::getInstance()->setshowbusycursor(false);
    setChecking(false);
}

void SettingsComponent::probeReplied(const WebService *probe, const ornavel::Document &reply)
{
    if (!finishProbe(probe))
        return;
    // Anything but the boolean true ends the attempt without a word.
    if (!reply.isText() || reply.text() != QLatin1String("true"))
        return;

    ORNAVELMODEL::getInstance()->setWEB_SERVER_ROOT_PATH(m_probedRoot);
    QSettings settings(QString::fromLatin1(SETTINGS_ORGANIZATION), QString::fromLatin1(SETTINGS_APPLICATION));
    settings.setValue(QString::fromLatin1(SETTINGS_KEY), m_probedRoot);
    // Writes now rather than later, so that status() below can tell whether storing failed.
    settings.sync();
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayLoginDialog();
    if (settings.status() != QSettings::NoError) {
        // The address works for this run; say so rather than lose it silently at the next start.
        Utilities::DisplayError(tr("The server address could not be stored on this device; it is used until "
                                   "the application ends."));
    }
}

void SettingsComponent::probeFailed(const WebService *probe, const QString &message)
{
    if (!finishProbe(probe))
        return;
    // A certificate the user may trust is shown for that decision; the card says what the box would.
    if (m_refused) {
        // The exchange leaves m_refused empty; an optional that was merely moved from would still
        // count as set.
        setCertificate(std::exchange(m_refused, std::nullopt));
        return;
    }
    Utilities::DisplayError(message);
}

void SettingsComponent::trustCertificate()
{
    if (!m_certificate || m_checking)
        return;
    // Copied before the next line empties m_certificate, as the pin needs both the address and the
    // certificate.
    const CertificateProblem problem = *m_certificate;
    setCertificate(std::nullopt);
    if (!CertificatePins::pin(problem.address, problem.certificate)) {
        Utilities::DisplayError(
            tr("The certificate could not be stored on this device, so it is not trusted."));
        return;
    }
    // Goes straight to the root that the certificate was refused for, past the checks of save(),
    // which that root has already been through.
    confirm(m_probedRoot);
}

void SettingsComponent::rejectCertificate()
{
    setCertificate(std::nullopt);
}

void SettingsComponent::back()
{
    if (m_returnView.isEmpty())
        return;
    // A check under way is given up: nothing of it is kept.
    dropProbe();
    // Only the current probe can fill m_refused, so once dropProbe() has cleared m_probe it stays
    // empty.
    m_refused.reset();
    setSuggestions(QString(), QString());
    setCertificate(std::nullopt);
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->display(m_returnView);
}

void SettingsComponent::exitApplication()
{
    Utilities::ExitApp();
}
