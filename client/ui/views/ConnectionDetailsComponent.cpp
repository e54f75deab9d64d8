/*
 * Keeps the text of a connection form apart from the profile it was loaded from, checks it by
 * database type and sends the profile once the checks pass. setProfile() fills the input map,
 * setInput() and chooseType() change it, and save() has copyInputsIntoProfile() write it back
 * after failedChecks() found nothing. The type code in that map decides which inputs are shown,
 * and the same answer decides which are checked and which are blanked on saving. The served types
 * are parsed from the model at each use, so no copy here can go stale.
 */
#include "ui/views/ConnectionDetailsComponent.h"

#include "events/AppEventDispatcher.h"
#include "events/ConnectionEvent.h"
#include "model/ORNAVELMODEL.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"
#include "vo/ConnectionInfoVO.h"

namespace {

// Ties a control name to the getter and setter of the profile field behind it, so loading and
// saving walk the same table and cannot disagree about which field a control fills.
struct Input
{
    // Also the key of the input in m_inputs, so it has to match the QString constant of the same
    // input below.
    const char *control;
    QString (ConnectionInfoVO::*read)() const;
    void (ConnectionInfoVO::*write)(const QString &);
};

// In form order, which is the order save copies them and the order their errors are listed.
constexpr Input inputTable[] = {
    {"txtDatabaseTypeName", &ConnectionInfoVO::DB_TYPE_CD, &ConnectionInfoVO::setDB_TYPE_CD},
    {"txtConnectionName", &ConnectionInfoVO::CONNECTION_NAME, &ConnectionInfoVO::setCONNECTION_NAME},
    {"txtConnectionDescription", &ConnectionInfoVO::CONNECTION_DESCRIPTION,
     &ConnectionInfoVO::setCONNECTION_DESCRIPTION},
    {"txtHostName", &ConnectionInfoVO::DB_HOST_NAME, &ConnectionInfoVO::setDB_HOST_NAME},
    {"txtPortId", &ConnectionInfoVO::DB_PORT_ID, &ConnectionInfoVO::setDB_PORT_ID},
    {"txtDatabaseName", &ConnectionInfoVO::DB_NAME, &ConnectionInfoVO::setDB_NAME},
    {"txtUserName", &ConnectionInfoVO::DB_USER_NAME, &ConnectionInfoVO::setDB_USER_NAME},
    {"txtUserPassword", &ConnectionInfoVO::DB_USER_PASSWORD, &ConnectionInfoVO::setDB_USER_PASSWORD},
};

// The table's names as QStrings for the map lookups. A name that differed from its table entry
// would read as an empty input, since QVariantMap::value() gives an invalid QVariant for a missing
// key.
const QString typeInput = QStringLiteral("txtDatabaseTypeName");
const QString nameInput = QStringLiteral("txtConnectionName");
const QString descriptionInput = QStringLiteral("txtConnectionDescription");
const QString hostInput = QStringLiteral("txtHostName");
const QString portInput = QStringLiteral("txtPortId");
const QString databaseInput = QStringLiteral("txtDatabaseName");
const QString userInput = QStringLiteral("txtUserName");
const QString passwordInput = QStringLiteral("txtUserPassword");

/// The entry of that code among the types; -1 for none, and for no code.
int typeIndexOfCode(const QList<QPair<QString, QString>> &types, const QString &code)
{
    // An empty code ends the loop before its first pass. Case is ignored, so "pg" finds "PG", and
    // the first of two equal codes wins.
    for (int i = 0; !code.isEmpty() && i < types.size(); ++i) {
        if (types.at(i).first.compare(code, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool isCode(const QString &text, const char *code)
{
    return text.trimmed().compare(QLatin1String(code), Qt::CaseInsensitive) == 0;
}

} // namespace

ConnectionDetailsComponent::ConnectionDetailsComponent(const ScreenFlag &flag, QObject *parent)
    : ScreenComponent(flag, tr("Connection Details"), parent)
{
    // Gives the form a profile before the first Show(), so m_connectionvo is set from the start.
    setProfile(ConnectionInfoVO::create());
    // The type index is looked up in the served list, so a new list can move it, and with it the
    // inputs shown, although nobody typed anything.
    connect(ORNAVELMODEL::getInstance(), &ORNAVELMODEL::DATABASE_TYPESChanged, this, [this] {
        Q_EMIT databaseTypesChanged();
        Q_EMIT typeChanged();
    });
}

ConnectionDetailsComponent::~ConnectionDetailsComponent() = default;

void ConnectionDetailsComponent::Show(const std::optional<ConnectionDetailsRequest> &request)
{
    if (request && request->connectionvo) {
        setProfile(request->connectionvo->clone());
    } else {
        // A fresh profile starts on the first type the server serves.
        const QSharedPointer<ConnectionInfoVO> fresh = ConnectionInfoVO::create();
        // constFirst() needs a non-empty list, which typesOf() guarantees through its fallback
        // types.
        fresh->setDB_TYPE_CD(typesOf(ORNAVELMODEL::getInstance()->DATABASE_TYPES()).constFirst().first);
        setProfile(fresh);
    }
    // Without a request, or with one that names no state, the state set earlier stays.
    if (request && !request->currentState.isEmpty() && request->currentState != m_currentState) {
        m_currentState = request->currentState;
        Q_EMIT currentStateChanged();
    }
}

QString ConnectionDetailsComponent::heading() const
{
    return m_currentState == STATE_EDIT ? tr("Edit Connection") : tr("Create Connection");
}

QList<QPair<QString, QString>> ConnectionDetailsComponent::typesOf(const QString &announced)
{
    QList<QPair<QString, QString>> types;
    for (const QString &entry : announced.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Without "=" the position is -1 and left(-1) returns the whole entry, which then serves
        // as code and name. "PG=PostgreSQL; X1 ;=Y" gives {PG, PostgreSQL} and {X1, X1}; "=Y" has
        // no code and is dropped.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        const QString code = entry.left(equals).trimmed();
        const QString name = equals < 0 ? code : entry.mid(equals + 1).trimmed();
        if (!code.isEmpty())
            types.append({code, name.isEmpty() ? code : name});
    }
    // A server of this contract that does not say serves what this gateway serves, as far as we know.
    if (types.isEmpty())
        types = {{QStringLiteral("SQLITE"), QStringLiteral("SQLite")},
                 {QStringLiteral("PG"), QStringLiteral("PostgreSQL")}};
    return types;
}

QVariantList ConnectionDetailsComponent::databaseTypes() const
{
    QVariantList list;
    for (const auto &[code, name] : typesOf(ORNAVELMODEL::getInstance()->DATABASE_TYPES()))
        list.append(QVariantMap{{QStringLiteral("code"), code}, {QStringLiteral("name"), name}});
    return list;
}

// While m_ownCode is set the text is not looked up at all: typing "PG" by hand must not select the
// served entry, because shownInputs() would then hide the input being typed in.
int ConnectionDetailsComponent::typeIndex() const
{
    return m_ownCode ? -1
                     : typeIndexOfCode(typesOf(ORNAVELMODEL::getInstance()->DATABASE_TYPES()), chosenCode());
}

QString ConnectionDetailsComponent::chosenCode() const
{
    return m_inputs.value(typeInput).toString().trimmed();
}

// Goes by the code alone, whether chosen or typed, so a typed "pg" gets the PostgreSQL port check
// too. An empty or unfamiliar code counts as Other.
ConnectionDetailsComponent::Kind ConnectionDetailsComponent::kind() const
{
    const QString code = chosenCode();
    if (isCode(code, "SQLITE"))
        return Kind::Sqlite;
    if (isCode(code, "PG"))
        return Kind::Postgres;
    return Kind::Other;
}

// isShown(), failedChecks() and copyInputsIntoProfile() all rest on this list, so an input added
// for a type here is also checked for and kept by them.
QStringList ConnectionDetailsComponent::shownInputs() const
{
    QStringList shown;
    if (typeIndex() < 0)
        shown << typeInput;
    shown << nameInput << descriptionInput;
    switch (kind()) {
    case Kind::Sqlite:
        shown << databaseInput;
        break;
    case Kind::Postgres:
    case Kind::Other:
        shown << hostInput << portInput << databaseInput << userInput << passwordInput;
        break;
    }
    return shown;
}

QVariant ConnectionDetailsComponent::inputsShown() const
{
    QVariantMap shown;
    for (const QString &control : shownInputs())
        shown.insert(control, true);
    return shown;
}

bool ConnectionDetailsComponent::isShown(const QString &control) const
{
    return shownInputs().contains(control);
}

bool ConnectionDetailsComponent::passwordSaved() const
{
    return m_connectionvo && m_connectionvo->passwordSaved();
}

void ConnectionDetailsComponent::setForgetPassword(bool forget)
{
    if (forget == m_forgetPassword)
        return;
    m_forgetPassword = forget;
    Q_EMIT forgetPasswordChanged();
    // failedChecks() accepts an empty password when forgetting is chosen, so a message at that
    // input may no longer hold. It goes in either direction of the change, and the next save()
    // judges afresh.
    if (m_errors.remove(passwordInput) > 0)
        Q_EMIT errorsChanged();
}

void ConnectionDetailsComponent::setInput(const QString &control, const QString &text)
{
    // Stops here on equal text, so a control that writes back the value it was given sets off no
    // further signals.
    if (m_inputs.value(control).toString() == text)
        return;
    const bool typeBefore = control == typeInput;
    // Both are taken before the insert, because typeIndex() and shownInputs() read m_inputs and
    // would otherwise already give the new answer.
    const int indexBefore = typeBefore ? typeIndex() : 0;
    const QStringList shownBefore = typeBefore ? shownInputs() : QStringList();
    m_inputs.insert(control, text);
    Q_EMIT inputsChanged();
    // What the user changes is no longer what was refused.
    if (m_errors.remove(control) > 0)
        Q_EMIT errorsChanged();
    // Typing an own code from "SQLIT" to "SQLITE" drops the host, port, user and password inputs
    // and is announced; from "P" to "PG" the same inputs stay and nothing is emitted.
    if (typeBefore && (indexBefore != typeIndex() || shownBefore != shownInputs()))
        Q_EMIT typeChanged();
}

void ConnectionDetailsComponent::chooseType(int index)
{
    const QList<QPair<QString, QString>> types = typesOf(ORNAVELMODEL::getInstance()->DATABASE_TYPES());
    if (index >= 0 && index < types.size()) {
        m_ownCode = false;
        m_inputs.insert(typeInput, types.at(index).first);
        // Only a blank port is filled in, so 6000 typed by hand survives a change to SQLite and
        // back: hidden inputs keep their text in m_inputs.
        if (kind() == Kind::Postgres && m_inputs.value(portInput).toString().trimmed().isEmpty())
            m_inputs.insert(portInput, POSTGRES_PORT);
    } else {
        m_ownCode = true;
        // A served code would choose that type again: the own code starts empty.
        if (typeIndexOfCode(types, chosenCode()) >= 0)
            m_inputs.insert(typeInput, QString());
    }
    // The messages were worked out for the former type. The signals follow once every field is
    // set, so a handler reads a consistent form.
    m_errors.clear();
    Q_EMIT inputsChanged();
    Q_EMIT errorsChanged();
    Q_EMIT typeChanged();
}

void ConnectionDetailsComponent::setProfile(const QSharedPointer<ConnectionInfoVO> &profile)
{
    m_connectionvo = profile;
    QVariantMap inputs;
    // Calls each getter through its member pointer, which needs a profile that is not null.
    for (const Input &input : inputTable)
        inputs.insert(QString::fromLatin1(input.control), (profile.data()->*input.read)());
    m_inputs = inputs;
    m_errors.clear();
    m_forgetPassword = false;
    // chosenCode() reads m_inputs, so the new texts must be in place by now. A profile whose code
    // is empty or not served opens with the code as typed text.
    m_ownCode = typeIndexOfCode(typesOf(ORNAVELMODEL::getInstance()->DATABASE_TYPES()), chosenCode()) < 0;
    Q_EMIT connectionvoChanged();
    Q_EMIT inputsChanged();
    Q_EMIT errorsChanged();
    Q_EMIT forgetPasswordChanged();
    Q_EMIT typeChanged();
}

void ConnectionDetailsComponent::copyInputsIntoProfile()
{
    if (!m_connectionvo)
        setProfile(ConnectionInfoVO::create());
    // What the chosen type does not use is not kept: it would be stored and never seen again.
    const QStringList shown = shownInputs();
    for (const Input &input : inputTable) {
        const QString control = QString::fromLatin1(input.control);
        // The type's input is hidden when a served type is chosen, yet the profile must carry its
        // code, hence the exception. With SQLITE, the host, port, user and password are written
        // empty.
        const bool kept = control == typeInput || shown.contains(control);
        (m_connectionvo.data()->*input.write)(kept ? m_inputs.value(control).toString().trimmed()
                                                   : QString());
    }
    // Has to follow the loop, as it reads the password just written: a typed password overrides
    // the wish to forget the saved one.
    m_connectionvo->setForgetPassword(m_forgetPassword && m_connectionvo->DB_USER_PASSWORD().isEmpty());
}

QList<QPair<QString, QString>> ConnectionDetailsComponent::failedChecks() const
{
    QList<QPair<QString, QString>> failed;
    // A hidden input never counts as empty, so the checks below need not ask about the type again.
    const auto empty = [this](const QString &control) {
        return isShown(control) && m_inputs.value(control).toString().trimmed().isEmpty();
    };
    const Kind type = kind();
    if (empty(typeInput))
        failed.append({typeInput, tr("Enter the code of the database type.")});
    if (empty(nameInput))
        failed.append({nameInput, tr("Enter a name for the connection.")});
    if (empty(hostInput))
        failed.append({hostInput, tr("Enter the host name of the database server.")});
    if (empty(portInput)) {
        failed.append({portInput, tr("Enter the port of the database server.")});
    } else if (type == Kind::Postgres && isShown(portInput)) {
        // toInt() clears the flag for text such as "54a" or a number too large for int; 0 and
        // 65536 fail the range instead. Other types only need the port to be filled in.
        bool number = false;
        const int port = m_inputs.value(portInput).toString().trimmed().toInt(&number);
        if (!number || port < 1 || port > 65535)
            failed.append({portInput, tr("The port must be a whole number from 1 to 65535.")});
    }
    if (empty(databaseInput)) {
        failed.append({databaseInput, type == Kind::Sqlite
                                          ? tr("Enter the name of the database file in the gateway's "
                                               "data folder.")
                                          : tr("Enter the name of the database.")});
    }
    if (empty(userInput))
        failed.append({userInput, tr("Enter the user name for the database.")});
    // A saved password stays unless one is typed; forgetting it is a choice, not a slip.
    if (empty(passwordInput) && !passwordSaved() && !m_forgetPassword)
        failed.append({passwordInput, tr("Enter the password for the database user.")});
    return failed;
}

// Runs the same checks as save() but leaves m_errors alone, so asking does not mark any input.
QString ConnectionDetailsComponent::validateForm() const
{
    QStringList sentences;
    for (const auto &[control, sentence] : failedChecks())
        sentences << sentence;
    return sentences.join(QLatin1Char('\n'));
}

void ConnectionDetailsComponent::save()
{
    // The busy shade stops clicks, not the Enter key: one save sends one request.
    if (ORNAVELMODEL::getInstance()->showbusycursor())
        return;
    const QList<QPair<QString, QString>> failed = failedChecks();
    QVariantMap errors;
    for (const auto &[control, sentence] : failed)
        errors.insert(control, sentence);
    // A second refusal for the same reasons leaves the map equal and emits only refused().
    if (errors != m_errors) {
        m_errors = errors;
        Q_EMIT errorsChanged();
    }
    if (!failed.isEmpty()) {
        // Taken from the list, not the map: QVariantMap sorts by key, while the list keeps form
        // order.
        Q_EMIT refused(failed.constFirst().first);
        return;
    }
    // The profile is first written here, so a refused save leaves it as it was loaded.
    copyInputsIntoProfile();
    AppEventDispatcher::getInstance()->raise<ConnectionEvent>(
        ConnectionEvent::EVENT_CONNECTION, ConnectionEvent::EVENT_CREATE_CONNECTION, m_connectionvo);
}

// Typed text is not written to the profile; the next Show() replaces it.
void ConnectionDetailsComponent::back()
{
    if (DialogUtils *navigator = Utilities::navigator())
        navigator->DisplayConnectionsDialog();
}
