/*
 * Shows a statement the server prepared for a chosen action, fills in the value the user typed,
 * asks before a destructive run and sends the result for execution. The model's ACTIONS_RESULT
 * drives the screen: readModel takes each new document and applyDocument tells a prepared
 * statement from an execution reply. aboutToShow records which screen the user came from, and that
 * origin later selects the action list, the row, the event type and the way back. Typed values
 * pass through replacePlaceholders, where a scanner follows the statement's quoting so that each
 * value is escaped for the place it lands in.
 */
#include "ui/views/ActionsComponent.h"

#include "events/ActionEvent.h"
#include "events/AppEventDispatcher.h"
#include "model/ORNAVELMODEL.h"
#include "settings/ApplicationSettings.h"
#include "settings/ViewNames.h"
#include "util/ObjectNames.h"
#include "util/Utilities.h"
#include "vo/RecordSupport.h"

#include <QPointer>

#include <QRegularExpression>

#include <optional>

namespace {

// "<<", the shortest run of anything but a line break, ">>": the dot stops at line breaks.
const QRegularExpression &placeholderPattern()
{
    // Built once and shared by later calls. The shortest run matters: "<<a>> and <<b>>" gives two
    // matches instead of one long one, and an empty "<<>>" matches too.
    static const QRegularExpression pattern(QStringLiteral("<<[^\\r\\n]*?>>"));
    return pattern;
}

// Where a placeholder stands decides how the typed value is written there, so that no value can end
// a quoted part or a comment early and add SQL of its own.
enum class Quoting {
    // Outside quotes and comments; a value here is written as a quoted identifier.
    Bare,
    Identifier,     // "..."
    Literal,        // '...'
    EscapedLiteral, // E'...', where a backslash escapes the next character
    LineComment,
    BlockComment,
    DollarQuoted, // $tag$...$tag$, which has no escape at all
};

// Tells whether a character could belong to a name, so that an E before a quote or a dollar sign
// is not taken for the start of a literal when it is only the tail or middle of a name.
bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
}

// Follows the statement's quoting from one character to the next; placeholders are passed over
// whole, so the quoting is that of the statement as the server wrote it.
class QuotingScanner
{
public:
    explicit QuotingScanner(const QString &statement) : m_text(statement) {}

    [[nodiscard]] Quoting state() const { return m_state; }
    /// In an E'...' literal, the statement's own backslash stands right before the placeholder.
    [[nodiscard]] bool escapePending() const { return m_escapePending; }

    /// Reads the statement from `from` up to `to`, where a placeholder or the end stands.
    void scan(qsizetype from, qsizetype to)
    {
        // The flag speaks only of the stretch read now; a pending backslash from before the
        // previous placeholder must not carry over.
        m_escapePending = false;
        qsizetype i = from;
        while (i < to) {
            const QChar c = m_text.at(i);
            // Null at the end of the stretch, so a pair of characters is never formed with the
            // placeholder that follows.
            const QChar next = i + 1 < to ? m_text.at(i + 1) : QChar();
            switch (m_state) {
            case Quoting::Bare:
                i = fromBare(i, c, next);
                break;
            case Quoting::Identifier:
            case Quoting::Literal: {
                const QChar quote = m_state == Quoting::Identifier ? QLatin1Char('"') : QLatin1Char('\'');
                // A doubled quote stands for one quote character and does not end the part: both
                // are passed over and the state stays.
                if (c == quote && next == quote)
                    ++i;
                else if (c == quote)
                    m_state = Quoting::Bare;
                ++i;
                break;
            }
            case Quoting::EscapedLiteral:
                // A backslash as the last character of the stretch has nothing left to escape but
                // the placeholder, so written must deal with it. An earlier backslash takes the
                // next character with it, even a quote.
                if (c == QLatin1Char('\\') && i + 1 == to)
                    m_escapePending = true;
                else if (c == QLatin1Char('\\') || (c == QLatin1Char('\'') && next == QLatin1Char('\'')))
                    ++i;
                else if (c == QLatin1Char('\''))
                    m_state = Quoting::Bare;
                ++i;
                break;
            case Quoting::LineComment:
                if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                    m_state = Quoting::Bare;
                ++i;
                break;
            case Quoting::BlockComment:
                // Nested comments count, as PostgreSQL reads them.
                if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                    ++m_depth;
                    ++i;
                } else if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                    if (--m_depth == 0)
                        m_state = Quoting::Bare;
                    ++i;
                }
                ++i;
                break;
            case Quoting::DollarQuoted:
                // Only the same tag closes the part: text opened by $a$ runs on past $b$ and $$.
                // The view ends at `to`, so the search stays inside the stretch.
                if (QStringView(m_text).mid(i, to - i).startsWith(m_tag)) {
                    m_state = Quoting::Bare;
                    i += m_tag.size();
                } else {
                    ++i;
                }
                break;
            }
        }
    }

private:
    // Reads one step outside quotes: sets the new state if something opens here and returns the
    // index to go on from, past the whole opening mark so that none of its characters is read
    // twice.
    qsizetype fromBare(qsizetype i, QChar c, QChar next)
    {
        if (c == QLatin1Char('"')) {
            m_state = Quoting::Identifier;
        } else if (c == QLatin1Char('\'')) {
            // The E must stand alone: E'a' after a space is an escaped literal, while in nameE'a'
            // the E ends a name and the quote opens a plain literal.
            const bool escaped =
                i > 0 && (m_text.at(i - 1) == QLatin1Char('E') || m_text.at(i - 1) == QLatin1Char('e')) &&
                (i < 2 || !isIdentifierChar(m_text.at(i - 2)));
            m_state = escaped ? Quoting::EscapedLiteral : Quoting::Literal;
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            m_state = Quoting::LineComment;
            return i + 2;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            m_state = Quoting::BlockComment;
            m_depth = 1;
            return i + 2;
        } else if (c == QLatin1Char('$') && (i == 0 || !isIdentifierChar(m_text.at(i - 1)))) {
            // $tag$ or $$; $1 is a parameter, and a $ inside a name is part of it.
            static const QRegularExpression tag(
                QStringLiteral("\\$(?:[A-Za-z_\\x{80}-\\x{10FFFF}][A-Za-z0-9_\\x{80}-\\x{10FFFF}]*)?\\$"));
            // Tried only at this very position. The match need not be limited to the stretch,
            // since a tag cannot contain the "<" that starts a placeholder.
            const QRegularExpressionMatch match =
                tag.match(QStringView(m_text), i, QRegularExpression::NormalMatch,
                          QRegularExpression::AnchorAtOffsetMatchOption);
            if (match.hasMatch()) {
                m_state = Quoting::DollarQuoted;
                m_tag = match.captured(0);
                return i + m_tag.size();
            }
        }
        return i + 1;
    }

    // A reference, so the statement must outlive the scanner.
    const QString &m_text;
    Quoting m_state = Quoting::Bare;
    // Counts open block comments; used only in the BlockComment state and set to 1 on entry.
    int m_depth = 0;
    // The opening mark with both dollar signs, kept to recognise its closing twin.
    QString m_tag;
    bool m_escapePending = false;
};

// True for either comment mark, in the order the characters stand. A null character, used for the
// edge of the statement, never matches.
bool opensOrClosesComment(QChar a, QChar b)
{
    return (a == QLatin1Char('/') && b == QLatin1Char('*')) ||
           (a == QLatin1Char('*') && b == QLatin1Char('/'));
}

// The value as it may stand at a place of the given quoting; `before` and `after` are the
// characters around the place. None where nothing typed can stand.
std::optional<QString> written(const QString &value, const QuotingScanner &scanner, QChar before, QChar after)
{
    switch (scanner.state()) {
    case Quoting::Bare:
        // Becomes a complete quoted identifier, with inner quotes doubled: my"tab is written as
        // "my""tab". The value therefore stays one name, whatever it contains.
        return QLatin1Char('"') + QString(value).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
               QLatin1Char('"');
    case Quoting::Identifier:
        return QString(value).replace(QLatin1Char('"'), QLatin1String("\"\""));
    case Quoting::Literal:
        // The quotes around the place belong to the statement, so only inner ones are doubled:
        // O'Brien becomes O''Brien.
        return QString(value).replace(QLatin1Char('\''), QLatin1String("''"));
    case Quoting::EscapedLiteral:
        // A backslash of the statement right before would escape the value's first character.
        return (scanner.escapePending() ? QLatin1String("\\") : QLatin1String()) +
               QString(value)
                   .replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                   .replace(QLatin1Char('\''), QLatin1String("''"));
    case Quoting::LineComment:
        // A line break would end the comment and turn the rest of the value into SQL.
        return QString(value)
            .replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
    case Quoting::BlockComment: {
        QString out;
        QChar previous = before;
        for (const QChar c : value) {
            if (opensOrClosesComment(previous, c))
                out += QLatin1Char(' ');
            out += c;
            previous = c;
        }
        // The same check for the value's last character and the statement's next one.
        if (opensOrClosesComment(previous, after))
            out += QLatin1Char(' ');
        return out;
    }
    case Quoting::DollarQuoted:
        break;
    }
    // The caller then leaves the placeholder in the statement as it was.
    return std::nullopt;
}

} // namespace

ActionsComponent::ActionsComponent(const ScreenFlag &flag, QObject *parent)
    : ResultScreen(flag, DISPLAY_QUERY_STRING, tr("Actions"), parent)
{
    // controlsChanged follows both the state and the input requirement, so a change of either one
    // announces it.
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

// May run many times, but connects only once; a second connection would call readModel twice per
// change. The direct readModel call picks up a document stored before the connection existed, and
// the input starts empty on each showing.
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
    // Asks for a data refresh only if the last applied document reported "yes" for the executed
    // query; otherwise the flag is set to false.
    ORNAVELMODEL::getInstance()->setIS_REFRESH_DATA(m_statusflag == QLatin1String("yes"));
}

void ActionsComponent::readModel()
{
    const ornavel::Document document = ORNAVELMODEL::getInstance()->ACTIONS_RESULT();
    // The same document can arrive by signal and again through Show; it is applied once, so a
    // statement already filled in is not reset.
    if (document == m_ACTIONS_RESULT)
        return;
    m_ACTIONS_RESULT = document;
    applyDocument(document);
}

void ActionsComponent::applyDocument(const ornavel::Document &document)
{
    // Both flags are lowered here because later comparisons, also the one in Hide, are with a
    // lower-case "yes". A document without the grant value is treated as an execution reply.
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

// Starts from the stored document's text each time, not from m_QUERY_RESULT, whose placeholders
// may already be filled. A second value thus replaces the first, and a blank one brings the
// placeholders back.
void ActionsComponent::applyInput()
{
    const QString value = m_inputValue.trimmed();
    const QString statement = m_ACTIONS_RESULT.ownText();
    setQueryResult(value.isEmpty() ? statement : replacePlaceholders(statement, value));
}

void ActionsComponent::aboutToShow()
{
    const QString current = ORNAVELMODEL::getInstance()->CURRENT_VIEW();
    // When this screen is already the current view, the earlier origin stays, or back would lose
    // its way to the monitor.
    if (current != ViewNames::ActionsDialog)
        m_origin = current;
}

// Makes the same choice by origin as originRow and originObjectType, so that the action, its row
// and its type come from one screen.
ornavel::DocumentList ActionsComponent::originActions() const
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    return m_origin == ViewNames::DatabaseMonitorDialog ? model->DB_MONITOR_ACTIONS() : model->ACTIONS();
}

ornavel::Document ActionsComponent::originRow() const
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    return m_origin == ViewNames::DatabaseMonitorDialog ? model->DB_MONITOR_SESSION_SELECTED_ROW()
                                                        : model->SELECTED_ROW();
}

QString ActionsComponent::originObjectType() const
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    if (m_origin == ViewNames::DatabaseMonitorDialog)
        return model->DB_MONITOR_ACTION_OBJECT_TYPE();
    // Without a selected schema object the type is empty.
    return model->SELECTED_SCHEMA_OBJECT() ? model->SELECTED_SCHEMA_OBJECT()->OBJECT_TYPE_NAME() : QString();
}

// Returns the question to ask before running, or an empty text when the statement may run at once.
// A "Destructive" mark on the chosen action decides; the statement's own wording is judged only if
// no action in the list has such a mark.
QString ActionsComponent::confirmationQuestion() const
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    const QString actionName = model->SELECTED_ACTION_NAME();
    bool marked = false;
    std::optional<bool> destructive;
    for (const ornavel::Document &action : originActions()) {
        if (!action.hasAttribute("Destructive"))
            continue;
        marked = true;
        if (action.attribute("Name") == actionName)
            destructive = RecordSupport::isYesOrTrue(action.attribute("Destructive"));
    }
    // Three cases: the chosen action is marked and its value counts; others are marked but not
    // this one, which gives false; nothing is marked, so looksDestructive judges the text.
    if (!destructive.value_or(!marked && ObjectNames::looksDestructive(m_QUERY_RESULT)))
        return QString();
    // For the monitor the selected schema is left out of the object's name.
    const QString schema = model->SELECTED_SCHEMA() && m_origin != ViewNames::DatabaseMonitorDialog
                               ? model->SELECTED_SCHEMA()->SCHEMA_NAME()
                               : QString();
    return ObjectNames::confirmation(actionName, ObjectNames::of(originRow(), originObjectType(), schema));
}

void ActionsComponent::execute()
{
    // The busy shade stops clicks, not keys: one statement is not sent twice.
    if (ORNAVELMODEL::getInstance()->showbusycursor())
        return;
    // Must come before the question, because confirmationQuestion may judge the statement in
    // m_QUERY_RESULT with the value filled in.
    applyInput();
    const QString question = confirmationQuestion();
    if (question.isEmpty()) {
        run();
        return;
    }
    const QString actionName = ORNAVELMODEL::getInstance()->SELECTED_ACTION_NAME();
    // The guarded pointer turns null if the screen is destroyed before the answer comes, and the
    // answer then does nothing.
    Utilities::AskToConfirm(question, actionName.isEmpty() ? tr("Run") : actionName,
                            [screen = QPointer<ActionsComponent>(this)] {
                                if (screen)
                                    screen->run();
                            });
}

void ActionsComponent::run()
{
    // Checked again because something else may have started while the question was open.
    if (ORNAVELMODEL::getInstance()->showbusycursor())
        return;
    setInputRequired(false);
    const QSharedPointer<ParamsVO> params = ParamsVO::create();
    params->setQUERY_STRING(m_QUERY_RESULT);
    AppEventDispatcher::getInstance()->raise<ActionEvent>(
        ActionEvent::EVENT_ACTION,
        m_origin == ViewNames::DatabaseMonitorDialog ? ActionEvent::TYPE_EXECUTE_MONITOR_ACTIONS_QUERY
                                                     : ActionEvent::TYPE_EXECUTE_ACTIONS_QUERY,
        params);
}

void ActionsComponent::back()
{
    // Comes first, so the refresh flag is set before the other view opens.
    Hide();
    // An action of the monitor goes back to it, and to what the monitor shows now.
    if (m_origin == ViewNames::DatabaseMonitorDialog)
        Utilities::OpenDBMonitorView(true);
    else
        Utilities::OpenDatabaseExplorer();
}

// Copies the statement and writes the value in place of each placeholder, escaped for where it
// stands. With the value a"b, RENAME <<t>> TO "<<n>>" becomes RENAME "a""b" TO "a""b": the first
// place is bare and gains quotes, the second already has them.
QString ActionsComponent::replacePlaceholders(const QString &statement, const QString &value)
{
    QString result;
    QuotingScanner scanner(statement);
    qsizetype from = 0;
    QRegularExpressionMatchIterator matches = placeholderPattern().globalMatch(statement);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // The scanner reads only the statement's own text between placeholders, so an inserted
        // value cannot change the quoting seen by later ones.
        scanner.scan(from, match.capturedStart());
        result += QStringView(statement).mid(from, match.capturedStart() - from);
        // Taken from the result, not the statement, so that with two adjoining placeholders it is
        // the last character just written for the first.
        const QChar before = result.isEmpty() ? QChar() : result.back();
        const QChar after =
            match.capturedEnd() < statement.size() ? statement.at(match.capturedEnd()) : QChar();
        result += written(value, scanner, before, after).value_or(match.captured(0));
        from = match.capturedEnd();
    }
    // The tail after the last placeholder is copied unscanned, as no value follows; without
    // placeholders this is the whole statement.
    result += QStringView(statement).mid(from);
    return result;
}

// Uses the same pattern as replacePlaceholders, so input is asked for exactly when there is a
// placeholder to find.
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

// Signals only a real change; the constructor passes that signal on as controlsChanged.
void ActionsComponent::setInputRequired(bool required)
{
    if (required == m_IS_INPUT_REQUIRED)
        return;
    m_IS_INPUT_REQUIRED = required;
    Q_EMIT IS_INPUT_REQUIREDChanged();
}
