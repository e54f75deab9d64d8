/*
 * Turns a reply's "Outcomes" text into list rows, one per executed statement, and hands out the
 * table behind a row when asked. setReply fills the entries and sizes the cache of parsed tables
 * to match, so one row index serves both lists. The reply's own rows stay in m_reply, while other
 * tables wait as text in their entries until tableOf parses them. clear takes the same path with
 * an empty reply.
 */
#include "ui/components/StatementOutcomes.h"

#include "ui/components/GridTableModel.h"

namespace {

// Undoes the backslash escapes of one field: n, t and r become control characters, and before
// another character the backslash is just dropped, so two backslashes give one. A lone backslash
// at the end of the field is kept.
QString unescaped(QStringView field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c != QLatin1Char('\\') || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const QChar e = field.at(++i);
        out += e == QLatin1Char('n')   ? QLatin1Char('\n')
               : e == QLatin1Char('t') ? QLatin1Char('\t')
               : e == QLatin1Char('r') ? QLatin1Char('\r')
                                       : e;
    }
    return out;
}

} // namespace

StatementOutcomes::StatementOutcomes(QObject *parent) : QAbstractListModel(parent) {}

StatementOutcomes::~StatementOutcomes() = default;

QList<StatementOutcomes::Entry> StatementOutcomes::parse(const ornavel::Document &reply)
{
    QList<Entry> entries;
    const QString text = reply.attribute("Outcomes");
    if (text.isEmpty())
        return entries;
    // Lines and tabs are split before any field is unescaped, so an escaped line break or tab
    // inside a message does not divide it.
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    for (const QStringView line : lines) {
        const QList<QStringView> fields = line.split(QLatin1Char('\t'));
        Entry entry;
        // Counts from 1 and also names the attribute that holds the entry's table: the second line
        // looks for "Table2".
        entry.number = static_cast<int>(entries.size()) + 1;
        const QStringView kind = fields.value(0);
        if (kind == QLatin1String("rows")) {
            entry.kind = Kind::Rows;
            // A missing or unreadable count gives 0.
            entry.rows = fields.value(1).toLongLong();
            entry.truncated = unescaped(fields.value(2));
            entry.tableXml = reply.attribute(QStringLiteral("Table%1").arg(entry.number));
        } else {
            entry.kind = kind == QLatin1String("error") ? Kind::Error : Kind::Command;
            entry.text = unescaped(fields.value(1));
        }
        entries.append(entry);
    }
    return entries;
}

void StatementOutcomes::setReply(const ornavel::Document &reply)
{
    beginResetModel();
    m_reply = reply;
    m_entries = parse(reply);
    // Drops the tables parsed from the previous reply and makes one empty slot per entry, which
    // tableOf fills by the same index.
    m_parsed = QList<ornavel::Document>(m_entries.size());
    m_current = -1;
    endResetModel();
    Q_EMIT countChanged();
    Q_EMIT currentChanged();
}

void StatementOutcomes::clear()
{
    if (m_entries.isEmpty() && m_reply.isNone())
        return;
    setReply({});
}

int StatementOutcomes::errorIndex() const
{
    for (int i = 0; i < count(); ++i) {
        if (m_entries.at(i).kind == Kind::Error)
            return i;
    }
    return -1;
}

// Searches from the end and passes over entries that have table text of their own: for rows with a
// "Table1", a command, then rows without a table attribute, the result is 2.
int StatementOutcomes::lastTableIndex() const
{
    for (int i = count() - 1; i >= 0; --i) {
        if (m_entries.at(i).kind == Kind::Rows && m_entries.at(i).tableXml.isEmpty())
            return i;
    }
    return -1;
}

void StatementOutcomes::setCurrent(int index)
{
    if (index < -1 || index >= count() || index == m_current)
        return;
    // m_current changes before the signals go out, so a view that rereads CurrentRole gets the new
    // answer for both rows. An index of -1 has no row to refresh.
    const int previous = m_current;
    m_current = index;
    if (previous >= 0)
        Q_EMIT dataChanged(this->index(previous), this->index(previous), {CurrentRole});
    if (index >= 0)
        Q_EMIT dataChanged(this->index(index), this->index(index), {CurrentRole});
    Q_EMIT currentChanged();
}

ornavel::Document StatementOutcomes::tableOf(int index) const
{
    if (index < 0 || index >= count() || m_entries.at(index).kind != Kind::Rows)
        return {};
    const Entry &entry = m_entries.at(index);
    // Without table text the rows are those of the reply itself, unless the reply carries an
    // error.
    if (entry.tableXml.isEmpty())
        return m_reply.hasAttribute("Error") ? ornavel::Document() : m_reply;
    // The cache is mutable so that this const method can parse on first use and hand out the
    // stored document afterwards.
    if (m_parsed.at(index).isNone())
        m_parsed[index] = ornavel::Document::parse(entry.tableXml.toUtf8()).document;
    return m_parsed.at(index);
}

QString StatementOutcomes::describe(const Entry &entry)
{
    switch (entry.kind) {
    case Kind::Rows: {
        QString text =
            entry.rows == 1 ? tr("1 row") : tr("%1 rows").arg(GridTableModel::groupedNumber(entry.rows));
        if (!entry.truncated.isEmpty())
            text += tr(" (%1)").arg(entry.truncated);
        return text;
    }
    case Kind::Error:
        // Only the first line of the message, as the list shows one line per entry.
        return tr("error: %1").arg(entry.text.section(QLatin1Char('\n'), 0, 0));
    case Kind::Command:
        break;
    }
    return entry.text;
}

int StatementOutcomes::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant StatementOutcomes::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The number goes in first and the description last, so a "%1" inside a server message is
        // not taken for a place to fill.
        return tr("%1: %2").arg(entry.number).arg(describe(entry));
    case NumberRole:
        return entry.number;
    case KindRole:
        return entry.kind == Kind::Rows
                   ? QStringLiteral("rows")
                   : (entry.kind == Kind::Error ? QStringLiteral("error") : QStringLiteral("command"));
    case TextRole:
        return describe(entry);
    case OpenableRole:
        // Parsing waits for the tap: an earlier table is only looked at when it is opened.
        return entry.kind == Kind::Rows && (!entry.tableXml.isEmpty() || !m_reply.hasAttribute("Error"));
    case CurrentRole:
        return index.row() == m_current;
    default:
        return {};
    }
}

QHash<int, QByteArray> StatementOutcomes::roleNames() const
{
    return {{Qt::DisplayRole, QByteArrayLiteral("line")},  {NumberRole, QByteArrayLiteral("number")},
            {KindRole, QByteArrayLiteral("kind")},         {TextRole, QByteArrayLiteral("outcome")},
            {OpenableRole, QByteArrayLiteral("openable")}, {CurrentRole, QByteArrayLiteral("current")}};
}
