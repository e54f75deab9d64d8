#pragma once

#include "vo/RecordSupport.h"

#include <QAbstractListModel>
#include <QEnableSharedFromThis>
#include <QList>
#include <QSharedPointer>

/// An ordered, observable list of records (connection profiles, schemas). It is an item model, so
/// a list view shows it directly; its identity is the object, so storing a new list in the model
/// always announces a change. Records in it are shared with anyone who took one out.
class RecordList final : public QAbstractListModel, public QEnableSharedFromThis<RecordList>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordList)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles { RecordRole = Qt::UserRole + 1 };

    [[nodiscard]] static QSharedPointer<RecordList> create();

    [[nodiscard]] int count() const { return static_cast<int>(m_records.size()); }
    [[nodiscard]] bool isEmpty() const { return m_records.isEmpty(); }
    /// The record at that index, or nullptr.
    [[nodiscard]] Q_INVOKABLE QObject *at(int index) const;
    [[nodiscard]] QSharedPointer<QObject> shared(int index) const;
    /// The record at that index as T, or nullptr when it is none or another type.
    template <typename T> [[nodiscard]] T *itemAt(int index) const { return qobject_cast<T *>(at(index)); }
    [[nodiscard]] QList<QSharedPointer<QObject>> records() const { return m_records; }

    void append(const QSharedPointer<QObject> &record);
    void clear();

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    RecordList() = default;

    QList<QSharedPointer<QObject>> m_records;
};
