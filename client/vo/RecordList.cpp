/*
 * Keeps shared records in order and reports insertions and resets to attached views through Qt's
 * model protocol.
 */
#include "vo/RecordList.h"

QSharedPointer<RecordList> RecordList::create()
{
    return RecordSupport::adopt(new RecordList);
}

QObject *RecordList::at(int index) const
{
    // The raw pointer does not keep the record alive; a caller that needs it for longer takes
    // shared() instead.
    return index >= 0 && index < count() ? m_records.at(index).data() : nullptr;
}

QSharedPointer<QObject> RecordList::shared(int index) const
{
    return index >= 0 && index < count() ? m_records.at(index) : QSharedPointer<QObject>();
}

void RecordList::append(const QSharedPointer<QObject> &record)
{
    // Qt wants the new row announced before the list grows: the first record goes in as row 0 to
    // 0, the next as 1 to 1.
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_records.append(record);
    endInsertRows();
    Q_EMIT countChanged();
}

void RecordList::clear()
{
    if (m_records.isEmpty()) {
        return;
    }
    beginResetModel();
    // Released after the reset so that views never see a dangling record.
    const QList<QSharedPointer<QObject>> released = std::exchange(m_records, {});
    endResetModel();
    Q_EMIT countChanged();
}

int RecordList::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a record, and records have no child rows.
    return parent.isValid() ? 0 : count();
}

QVariant RecordList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        role != RecordRole) {
        return {};
    }
    return QVariant::fromValue(m_records.at(index.row()).data());
}

QHash<int, QByteArray> RecordList::roleNames() const
{
    return {{RecordRole, QByteArrayLiteral("record")}};
}
