#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// The SQL editor's statements, the latest first, with when each ran, how long it took and how
/// many rows it gave, and the editor's draft. Both are kept on the device per server and gateway
/// user (the settings file "Ornavel-sql"), so they outlive a restart; the last MAX_ENTRIES
/// statements are kept. Keeping the history can be switched off for the device: nothing more is
/// written and what was kept goes. A statement that sets a password is listed for this run only,
/// and a draft holding one is not written either: no secret is stored in the clear.
///
/// As a list model it shows the entries whose statement contains the search text (case not
/// distinguished); roles `statement`, `when`, `duration`, `rows`.
class SqlHistory : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The SQL editor owns its history")
    Q_DISABLE_COPY_MOVE(SqlHistory)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool keep READ keep WRITE setKeep NOTIFY keepChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY entriesChanged)
    Q_PROPERTY(int shownCount READ shownCount NOTIFY entriesChanged)

public:
    static constexpr int MAX_ENTRIES = 200;
    enum Roles { StatementRole = Qt::UserRole + 1, WhenRole, DurationRole, RowsRole };

    struct Entry
    {
        QString statement;
        QDateTime at;
        qint64 durationMs = -1; ///< -1 while running or when it never ended
        qint64 rows = -1;       ///< -1 when the outcome had no table
        QString outcome;        ///< "error", "cancelled", or "" for a normal end
    };

    explicit SqlHistory(QObject *parent = nullptr);
    ~SqlHistory() override;

    /// Whose history and draft these are; loads what the device keeps for them.
    void setOwner(const QString &server, const QString &user);
    [[nodiscard]] QString ownerKey() const { return m_key; }

    /// A statement just sent; it heads the list (a repeat of the head replaces it).
    void add(const QString &statement, const QDateTime &at);
    /// How the statement at the head ended.
    void finishLatest(qint64 durationMs, qint64 rows, const QString &outcome);
    /// Forgets every statement of this owner, kept or not.
    Q_INVOKABLE void clear();

    [[nodiscard]] QList<Entry> entries() const { return m_entries; }
    [[nodiscard]] int totalCount() const { return static_cast<int>(m_entries.size()); }
    [[nodiscard]] int shownCount() const { return static_cast<int>(m_shown.size()); }
    /// The statement of a shown entry.
    [[nodiscard]] Q_INVOKABLE QString statementAt(int shownIndex) const;

    [[nodiscard]] QString search() const { return m_search; }
    void setSearch(const QString &text);
    [[nodiscard]] bool keep() const { return m_keep; }
    void setKeep(bool keep);

    /// The owner's draft as the device keeps it.
    [[nodiscard]] QString storedDraft() const;
    void storeDraft(const QString &text);

    /// Whether a text sets a password ("PASSWORD 'x'", "IDENTIFIED BY", "password=").
    [[nodiscard]] static bool holdsSecret(const QString &text);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void searchChanged();
    void keepChanged();
    void entriesChanged();

private:
    void filterShown(); ///< m_shown from m_entries and the search, inside a reset
    void rebuildShown();
    void save() const;
    void load();

    QString m_key;
    QList<Entry> m_entries;
    QList<int> m_shown;
    QString m_search;
    bool m_keep = true;
};
