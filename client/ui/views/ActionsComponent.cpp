#include "ui/views/ActionsComponent.h"

#include "events/ActionEvent.h"
#include "events/AppEventDispatcher.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"
#include "util/Utilities.h"

#include <QRegularExpression>

namespace {

// "<<", the shortest run of anything but a line break, ">>": the dot stops at line breaks.
const QRegularExpression &placeholderPattern()
{
    static const QRegularExpression pattern(QStringLiteral("<<[^\\r\\n]*?>>"));
    return pattern;
}

} // namespace

ActionsComponent::ActionsComponent(const ScreenFlag &flag, QObject *parent)
    : ResultScreen(flag, DISPLAY_QUERY_STRING, tr("Actions"), parent)
{
    connect(this, &ResultScreen::currentStateChanged, this, &ActionsComponent::controlsChanged);
    connect(this, &ActionsComponent::IS_INPUT_REQUIREDChanged, this, &ActionsComponent::controlsChanged);
}

ActionsComponent::~ActionsComponent() = default;

void ActionsComponent::setInputValue(const QString &value)
{
    if (value == m_inputValue)
        return;
    m_inputValue = value;
    Q_EMIT inputValueChanged();
}

void ActionsComponent::Show()
{
    if (!m_observing) {
        // Kept while hidden, so a statement stored before the screen opens is applied at once.
        connect(ORNAVELMODEL::getInstance(), &ORNAVELMODEL::ACTIONS_RESULTChanged, this,
                &ActionsComponent::readModel);
        m_observing = true;
    }
    readModel();
    setInputValue(QString());
}

void ActionsComponent::Hide()
{
    setResultGrid({}, GridColumnList::createEmpty());
    ORNAVELMODEL::getInstance()->setIS_REFRESH_DATA(m_statusflag == QLatin1String("yes"));
}

void ActionsComponent::readModel()
{
    const ornavel::Document document = ORNAVELMODEL::getInstance()->ACTIONS_RESULT();
    if (document == m_ACTIONS_RESULT)
        return;
    m_ACTIONS_RESULT = document;
    applyDocument(document);
}

void ActionsComponent::applyDocument(const ornavel::Document &document)
{
    m_isGrant = document.value(ApplicationSettings::IS_GRANT).toLower();
    m_statusflag = document.value(ApplicationSettings::IS_QUERY_EXECUTED).toLower();
    if (!m_isGrant.isEmpty()) {
        // A statement reply; "yes" means its text is already the outcome.
        const bool grant = m_isGrant == QLatin1String("yes");
        const QString statement = document.ownText();
        setStrResultType(document.value(ApplicationSettings::RESULT_TYPE_ATTRIBUTE).toLower());
        setCurrentState(grant ? IS_GRANT : DISPLAY_QUERY_STRING);
        setQueryResult(statement);
        setInputRequired(hasPlaceholder(statement));
        setResultText(grant ? statement : QString());
    } else {
        applyExecutionReply(document);
    }
    Q_EMIT documentApplied();
}

void ActionsComponent::applyInput()
{
    const QString value = m_inputValue.trimmed();
    const QString statement = m_ACTIONS_RESULT.ownText();
    setQueryResult(value.isEmpty() ? statement : replacePlaceholders(statement, value));
}

void ActionsComponent::execute()
{
    // The busy shade stops clicks, not keys: one statement is not sent twice.
    if (ORNAVELMODEL::getInstance()->showbusycursor())
        return;
    applyInput();
    setInputRequired(false);
    const QSharedPointer<ParamsVO> params = ParamsVO::create();
    params->setQUERY_STRING(m_QUERY_RESULT);
    AppEventDispatcher::getInstance()->raise<ActionEvent>(ActionEvent::EVENT_ACTION,
                                                          ActionEvent::TYPE_EXECUTE_ACTIONS_QUERY, params);
}

void ActionsComponent::back()
{
    Hide();
    Utilities::OpenDatabaseExplorer();
}

QString ActionsComponent::replacePlaceholders(const QString &statement, const QString &value)
{
    QString result;
    qsizetype from = 0;
    QRegularExpressionMatchIterator matches = placeholderPattern().globalMatch(statement);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(statement).mid(from, match.capturedStart() - from);
        result += value;
        from = match.capturedEnd();
    }
    result += QStringView(statement).mid(from);
    return result;
}

bool ActionsComponent::hasPlaceholder(const QString &statement)
{
    return placeholderPattern().match(statement).hasMatch();
}

void ActionsComponent::setQueryResult(const QString &text)
{
    if (text == m_QUERY_RESULT)
        return;
    m_QUERY_RESULT = text;
    Q_EMIT QUERY_RESULTChanged();
}

void ActionsComponent::setInputRequired(bool required)
{
    if (required == m_IS_INPUT_REQUIRED)
        return;
    m_IS_INPUT_REQUIRED = required;
    Q_EMIT IS_INPUT_REQUIREDChanged();
}
