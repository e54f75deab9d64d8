/*
 * Holds SQL statements in memory as a list model and mirrors them to a settings file, one JSON
 * string per owner. setOwner chooses the key and load fills m_entries from it; after that add and
 * finishLatest work on the head of the list and save rewrites the whole stored string. Model rows
 * reach m_entries only through m_shown, the row numbers that filterShown computes from the search,
 * so a change to the order or size of m_entries needs a new m_shown inside the same model reset.
 * Until setOwner has run, neither history nor draft is written.
 */
#include "ui/components/SqlHistory.h"

#include "ui/components/GridTableModel.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel-sql"));
}

// Stays outside the "history/" group, so that removing the group in setKeep leaves the switch
// itself in place.
const QString keepKey = QStringLiteral("keepHistory");

QString historyKey(const QString &owner)
{
    return QStringLiteral("history/") + owner;
}

QString draftKey(const QString &owner)
{
    return QStringLiteral("drafts/") + owner;
}

} // namespace

SqlHistory::SqlHistory(QObject *parent) : QAbstractListModel(parent)
{
    m_keep = store().value(keepKey, true).toBool();
}

SqlHistory::~SqlHistory() = default;

// The name must be followed by an equals sign or an opening quote: "PASSWORD 'x'" and "pwd = 1"
// match, "SELECT password FROM t" does not. save and storeDraft both rely on this test.
bool SqlHistory::holdsSecret(const QString &text)
{
    static const QRegularExpression secret(
        QStringLiteral(R"(\b(password|passwd|pwd)\b\s*(=|E?')|\bidentified\s+by\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return secret.match(text).hasMatch();
}

// The line feed keeps the pairs "ab", "c" and "a", "bc" apart. The same owner again returns early,
// which spares the entries that live only in memory; another owner replaces them all through load.
void SqlHistory::setOwner(const QString &server, const QString &user)
{
    // Names only reach the file as a digest: the key says whose history it is, nothing more.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash((server + QLatin1Char('\n') + user).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(24));
    if (key == m_key)
        return;
    m_key = key;
    load();
}

void SqlHistory::load()
{
    beginResetModel();
    m_entries.clear();
    if (m_keep) {
        // A missing or malformed value parses to an empty array, so the list simply starts empty.
        // The array is stored latest first, hence appending keeps the order and the limit drops
        // the oldest.
        const QJsonArray stored =
            QJsonDocument::fromJson(store().value(historyKey(m_key)).toString().toUtf8()).array();
        for (const QJsonValue &value : stored) {
            const QJsonObject o = value.toObject();
            Entry entry;
            entry.statement = o.value(QLatin1String("sql")).toString();
            entry.at = QDateTime::fromString(o.value(QLatin1String("at")).toString(), Qt::ISODateWithMs);
            entry.durationMs = o.value(QLatin1String("ms")).toInteger(-1);
            entry.rows = o.value(QLatin1String("rows")).toInteger(-1);
            entry.outcome = o.value(QLatin1String("outcome")).toString();
            if (!entry.statement.isEmpty() && m_entries.size() < MAX_ENTRIES)
                m_entries.append(entry);
        }
    }
    // The shown rows change inside the same reset, so no view reads old rows of new entries.
    filterShown();
    endResetModel();
    Q_EMIT entriesChanged();
}

// Entries that hold a secret are left out of the stored array only; m_entries keeps them, so they
// stay visible until the next load.
void SqlHistory::save() const
{
    if (!m_keep || m_key.isEmpty())
        return;
    QJsonArray kept;
    for (const Entry &entry : m_entries) {
        if (holdsSecret(entry.statement))
            continue;
        kept.append(QJsonObject{{QStringLiteral("sql"), entry.statement},
                                {QStringLiteral("at"), entry.at.toUTC().toString(Qt::ISODateWithMs)},
                                {QStringLiteral("ms"), entry.durationMs},
                                {QStringLiteral("rows"), entry.rows},
                                {QStringLiteral("outcome"), entry.outcome}});
    }
    QSettings settings = store();
    settings.setValue(historyKey(m_key),
                      QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
}

// Only a repeat of the head is replaced: running A, B, A leaves three entries, while A, A leaves
// one with the later time. The entry is saved at once with -1 for duration and rows, so a
// statement that never ends is still kept.
void SqlHistory::add(const QString &statement, const QDateTime &at)
{
    beginResetModel();
    if (!m_entries.isEmpty() && m_entries.constFirst().statement == statement)
        m_entries.removeFirst();
    m_entries.prepend({statement, at, -1, -1, QString()});
    while (m_entries.size() > MAX_ENTRIES)
        m_entries.removeLast();
    // The shown rows change inside the same reset, so no view reads old rows of new entries.
    filterShown();
    endResetModel();
    Q_EMIT entriesChanged();
    save();
}

// The result goes to whichever entry is at the head, so it must be reported before the next add.
// The statement text does not change, so the filter still holds and one dataChanged is enough;
// when the search hides the head, no row is announced.
void SqlHistory::finishLatest(qint64 durationMs, qint64 rows, const QString &outcome)
{
    if (m_entries.isEmpty())
        return;
    Entry &latest = m_entries.first();
    latest.durationMs = durationMs;
    latest.rows = rows;
    latest.outcome = outcome;
    const int shown = static_cast<int>(m_shown.indexOf(0));
    if (shown >= 0)
        Q_EMIT dataChanged(index(shown), index(shown));
    save();
}

void SqlHistory::clear()
{
    beginResetModel();
    m_entries.clear();
    // The shown rows change inside the same reset, so no view reads old rows of new entries.
    filterShown();
    endResetModel();
    Q_EMIT entriesChanged();
    // Done whether or not keeping is on; the owner's draft has its own key and stays.
    if (!m_key.isEmpty())
        store().remove(historyKey(m_key));
}

QString SqlHistory::statementAt(int shownIndex) const
{
    return shownIndex >= 0 && shownIndex < shownCount() ? m_entries.at(m_shown.at(shownIndex)).statement
                                                        : QString();
}

void SqlHistory::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    Q_EMIT searchChanged();
    rebuildShown();
}

// m_keep has to change before save is called, since save returns early while it is false.
// Switching off leaves the list in memory alone, and switching on again writes that list for the
// current owner.
void SqlHistory::setKeep(bool keep)
{
    if (keep == m_keep)
        return;
    m_keep = keep;
    QSettings settings = store();
    settings.setValue(keepKey, keep);
    // Off means off for the device: what any user's history kept goes with it.
    if (!keep)
        settings.remove(QStringLiteral("history"));
    else
        save();
    Q_EMIT keepChanged();
}

QString SqlHistory::storedDraft() const
{
    return m_key.isEmpty() ? QString() : store().value(draftKey(m_key)).toString();
}

// A text with a secret also removes the draft stored before it, so storedDraft then returns an
// empty string. The keep switch has no influence here.
void SqlHistory::storeDraft(const QString &text)
{
    if (m_key.isEmpty())
        return;
    QSettings settings = store();
    if (text.isEmpty() || holdsSecret(text))
        settings.remove(draftKey(m_key));
    else
        settings.setValue(draftKey(m_key), text);
}

// Stores positions in m_entries, not copies. With "SELECT a", "DELETE b", "select c" and the
// search " select ", m_shown becomes 0, 2. Callers must have a model reset open.
void SqlHistory::filterShown()
{
    m_shown.clear();
    const QString search = m_search.trimmed();
    for (int i = 0; i < m_entries.size(); ++i) {
        if (search.isEmpty() || m_entries.at(i).statement.contains(search, Qt::CaseInsensitive))
            m_shown.append(i);
    }
}

void SqlHistory::rebuildShown()
{
    beginResetModel();
    filterShown();
    endResetModel();
    Q_EMIT entriesChanged();
}

int SqlHistory::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownCount();
}

// The index check comes first because m_shown.at needs a row in range.
QVariant SqlHistory::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_entries.at(m_shown.at(index.row()));
    switch (role) {
    case Qt::DisplayRole:
    case StatementRole:
        return entry.statement;
    case WhenRole:
        return QLocale().toString(entry.at.toLocalTime(), QLocale::ShortFormat);
    case DurationRole:
        if (entry.outcome == QLatin1String("cancelled"))
            return tr("cancelled");
        // 1234 ms reads "1.23 s", with a point in every locale because the number is formatted in
        // the C locale.
        return entry.durationMs < 0
                   ? QString()
                   : tr("%1 s").arg(QLocale::c().toString(entry.durationMs / 1000.0, 'f', 2));
    case RowsRole:
        if (entry.outcome == QLatin1String("error"))
            return tr("error");
        return entry.rows < 0
                   ? QString()
                   : (entry.rows == 1 ? tr("1 row")
                                      : tr("%1 rows").arg(GridTableModel::groupedNumber(entry.rows)));
    default:
        return {};
    }
}

QHash<int, QByteArray> SqlHistory::roleNames() const
{
    return {{StatementRole, QByteArrayLiteral("statement")},
            {WhenRole, QByteArrayLiteral("when")},
            {DurationRole, QByteArrayLiteral("duration")},
            {RowsRole, QByteArrayLiteral("rows")}};
}
