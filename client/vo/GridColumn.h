#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

/// One grid column: what a row shows in it (a cell element name or an "@" attribute reference),
/// its header text and its minimum width. Copies share their strings, so passing columns around
/// costs a few reference counts.
class GridColumn
{
public:
    static constexpr int DEFAULT_MIN_WIDTH = 120;

    GridColumn() = default;
    GridColumn(const QString &dataField, const QString &headerText)
        : m_dataField(dataField), m_dataFieldUtf8(dataField.toUtf8()), m_headerText(headerText)
    {
    }
    /// For names taken straight from a parsed document: no round trip through QString.
    [[nodiscard]] static GridColumn fromUtf8(const QByteArray &dataFieldUtf8, const QString &headerText)
    {
        GridColumn column;
        column.m_dataField = QString::fromUtf8(dataFieldUtf8);
        column.m_dataFieldUtf8 = dataFieldUtf8;
        column.m_headerText = headerText;
        return column;
    }

    /// Empty when the column has no data field (a table without rows).
    [[nodiscard]] QString dataField() const { return m_dataField; }
    [[nodiscard]] bool hasDataField() const { return !m_dataFieldUtf8.isEmpty(); }
    /// The data field as UTF-8, ready for the fast lookups of Document; NUL-terminated.
    [[nodiscard]] const QByteArray &dataFieldUtf8() const { return m_dataFieldUtf8; }
    [[nodiscard]] QString headerText() const { return m_headerText; }
    [[nodiscard]] int minWidth() const { return DEFAULT_MIN_WIDTH; }

    [[nodiscard]] bool operator==(const GridColumn &other) const
    {
        return m_dataFieldUtf8 == other.m_dataFieldUtf8 && m_headerText == other.m_headerText;
    }
    [[nodiscard]] bool operator!=(const GridColumn &other) const { return !(*this == other); }

private:
    QString m_dataField;
    QByteArray m_dataFieldUtf8;
    QString m_headerText;
};

/// An ordered, shared list of grid columns. Copies share the list and equality is identity, so a
/// model field holding columns announces a change whenever a new list is stored, even an equal one.
/// A default-constructed list is none; createEmpty() and fromColumns() give a list.
class GridColumnList
{
public:
    GridColumnList() noexcept = default;
    [[nodiscard]] static GridColumnList createEmpty() { return fromColumns({}); }
    [[nodiscard]] static GridColumnList fromColumns(QList<GridColumn> columns)
    {
        return GridColumnList(std::make_shared<const QList<GridColumn>>(std::move(columns)));
    }

    [[nodiscard]] bool isNone() const noexcept { return !m_columns; }
    [[nodiscard]] int size() const noexcept { return m_columns ? static_cast<int>(m_columns->size()) : 0; }
    [[nodiscard]] bool isEmpty() const noexcept { return size() == 0; }
    /// A column with no data field and no header when the index is out of range.
    [[nodiscard]] GridColumn at(int index) const
    {
        return index >= 0 && index < size() ? m_columns->at(index) : GridColumn();
    }
    /// The columns themselves; an empty list for none.
    [[nodiscard]] QList<GridColumn> columns() const { return m_columns ? *m_columns : QList<GridColumn>(); }

    [[nodiscard]] QList<GridColumn>::const_iterator begin() const { return list().cbegin(); }
    [[nodiscard]] QList<GridColumn>::const_iterator end() const { return list().cend(); }

    [[nodiscard]] bool operator==(const GridColumnList &other) const noexcept
    {
        return m_columns == other.m_columns;
    }
    [[nodiscard]] bool operator!=(const GridColumnList &other) const noexcept
    {
        return m_columns != other.m_columns;
    }

private:
    explicit GridColumnList(std::shared_ptr<const QList<GridColumn>> columns) noexcept
        : m_columns(std::move(columns))
    {
    }
    [[nodiscard]] const QList<GridColumn> &list() const
    {
        static const QList<GridColumn> none;
        return m_columns ? *m_columns : none;
    }

    std::shared_ptr<const QList<GridColumn>> m_columns;
};

Q_DECLARE_METATYPE(GridColumnList)
