#pragma once

#include <Document.h>

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// What each statement of an executed text did, in order: "3 rows affected", "20 rows", an error.
/// Read from a reply's "@Outcomes" and "@Table<n>" attributes; a reply without them (another
/// server) gives one entry for the reply as a whole. The entry whose table the grid shows is the
/// current one; an earlier table is parsed only when it is opened.
class StatementOutcomes : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The SQL editor owns its outcomes")
    Q_DISABLE_COPY_MOVE(StatementOutcomes)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int current READ current NOTIFY currentChanged)

public:
    enum class Kind { Command, Rows, Error };
    enum Roles { NumberRole = Qt::UserRole + 1, KindRole, TextRole, OpenableRole, CurrentRole };

    struct Entry
    {
        int number = 0;
        Kind kind = Kind::Command;
        /// The command's tag or count, or the error's message.
        QString text;
        qint64 rows = 0;
        /// Where the server cut the rows ("first 50,000 rows"); "" when all came.
        QString truncated;
        /// The earlier table as sent, not yet parsed; empty for the reply's own rows.
        QString tableXml;
    };

    explicit StatementOutcomes(QObject *parent = nullptr);
    ~StatementOutcomes() override;

    /// Replaces the entries with those of a reply.
    void setReply(const ornavel::Document &reply);
    /// The same reply in a lighter form (its rows stored elsewhere): the entries stay as they are.
    void replaceReply(const ornavel::Document &reply) { m_reply = reply; }
    void clear();

    [[nodiscard]] int count() const { return static_cast<int>(m_entries.size()); }
    [[nodiscard]] const Entry &at(int index) const { return m_entries.at(index); }
    [[nodiscard]] QList<Entry> entries() const { return m_entries; }
    /// The entry of the failing statement, -1 when none failed.
    [[nodiscard]] int errorIndex() const;
    /// The last entry with rows: the table the reply itself carries; -1 without one.
    [[nodiscard]] int lastTableIndex() const;
    [[nodiscard]] int current() const { return m_current; }
    void setCurrent(int index);
    /// The table of an entry with rows: the reply itself for the last one, else the parsed earlier
    /// table; none for any other entry.
    [[nodiscard]] ornavel::Document tableOf(int index) const;

    /// One line for the list: "3 rows affected", "20 rows", "error: relation ... does not exist".
    [[nodiscard]] static QString describe(const Entry &entry);
    /// "Outcomes" of a reply, fields unescaped; empty when the reply has none.
    [[nodiscard]] static QList<Entry> parse(const ornavel::Document &reply);

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    void currentChanged();

private:
    ornavel::Document m_reply;
    QList<Entry> m_entries;
    int m_current = -1;
    mutable QList<ornavel::Document> m_parsed;
};
