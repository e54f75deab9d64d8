#pragma once

#include "soap/SoapMessage.h"
#include "targets/Target.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace ornavel::gateway {

/// One object type of the explorer: what the client sends back as OBJECT_TYPE_NAME, and which
/// request field names an object of this type.
struct ObjectType
{
    QString objectTypeName; ///< "TABLE", "VIEW", ...
    QString caption;        ///< "Tables"
    const char *nameField;  ///< the ParamsVO field holding an object's name: "TABLE_NAME"
    bool detailView = true;
    bool ddl = true;
    bool insert = false;
    bool perSchema = true; ///< false for database-wide objects (roles, extensions)
};

struct ObjectCategory
{
    QString caption;
    std::vector<ObjectType> types;
};

/// The object a request names: its schema (OWNER, else SCHEMA_NAME), its name and, for
/// triggers and indexes, its table.
struct ObjectRef
{
    QString schema;
    QString name;
    QString table;
};

/// A table to show, with readable captions (one per visible column) and its orientation.
/// Columns named "@BackColor" or "@ValueIsImage" are row marks, not cells.
struct Grid
{
    Table table;
    QStringList captions;
    bool vertical = false;
};

struct DetailTab
{
    QString screenId;
    QString caption;
};

/// How many rows a table holds, as far as can be told without reading it all: the database's
/// statistics, else a count that stops at rowCountBound.
struct RowEstimate
{
    enum class Source { Unknown, Statistics, Counted, AboveBound };
    Source source = Source::Unknown;
    qint64 rows = -1; ///< the estimate, the count, or the bound passed; -1 when unknown

    /// "about 1,234", "1,234", "more than 100,000" or "unknown".
    [[nodiscard]] QString text() const;
};

/// A size as people read it and exactly: "10.5 MiB (10,969,088 bytes)"; under 1 KiB "512 bytes".
[[nodiscard]] QString byteSizeText(qint64 bytes);

/// Cells of the size columns (SIZE, TOTAL_SIZE, INDEX_SIZE, ...) that hold a number of bytes, as
/// byteSizeText(); the queries select sizes as numbers for this.
void showByteSizes(Table &table);

/// A table without statistics is counted up to this many rows, so a big file lists quickly.
inline constexpr qint64 rowCountBound = 100000;

/// The catalogue of one database type: its schemas, object types, object lists, DDL, INSERT
/// statements and detail views. Names from a request are bound as values or quoted.
class Catalog
{
public:
    virtual ~Catalog() = default;

    [[nodiscard]] virtual const std::vector<ObjectCategory> &categories() const = 0;
    /// Schemas in display order.
    [[nodiscard]] virtual Result<QStringList> schemas(TargetConnection &db) const = 0;
    [[nodiscard]] virtual Result<Grid> objects(TargetConnection &db, const QString &schema,
                                               const ObjectType &type) const = 0;
    [[nodiscard]] virtual Result<QString> ddl(TargetConnection &db, const ObjectType &type,
                                              const ObjectRef &object) const = 0;
    [[nodiscard]] virtual Result<QString> insertStatement(TargetConnection &db,
                                                          const ObjectRef &table) const = 0;
    /// The tabs of an object's detail view. "DATA" and "DDL" are served by the caller through
    /// dataQuery() and ddl(); every other tab through detail().
    [[nodiscard]] virtual std::vector<DetailTab> detailTabs(const ObjectType &type) const = 0;
    [[nodiscard]] virtual Result<Grid> detail(TargetConnection &db, const ObjectType &type,
                                              const ObjectRef &object, const QString &screenId) const = 0;
    /// The SELECT of an object's first data page, after checking that the object exists.
    [[nodiscard]] virtual Result<QString> dataQuery(TargetConnection &db, const ObjectType &type,
                                                    const ObjectRef &object, int rows) const = 0;
    /// How many rows a table (or materialized view) holds; see RowEstimate.
    [[nodiscard]] virtual Result<RowEstimate> rowEstimate(TargetConnection &db, const ObjectType &type,
                                                          const ObjectRef &object) const = 0;
    /// The schema an action's statement names the selected row's object in: the row's OWNER, else
    /// its SCHEMA_NAME, else (the client does not send a row's OWNER) found by the object's name.
    /// Empty where the database has one schema.
    [[nodiscard]] virtual Result<QString> actionSchema(TargetConnection &db, const QString &objectTypeName,
                                                       const soap::ParamsRecord &row) const = 0;

    /// The object type of that name, or none.
    [[nodiscard]] const ObjectType *findType(const QString &objectTypeName) const;
};

[[nodiscard]] const Catalog &catalogFor(TargetType type);
/// The catalogue of each type, each defined beside its queries (SqliteCatalog.cpp,
/// PostgresCatalog.cpp); catalogFor() picks one.
[[nodiscard]] const Catalog &sqliteCatalog();
[[nodiscard]] const Catalog &postgresCatalog();

/// An INSERT into `table` (quoted) of every column of `columns` (name, declared type), each value
/// a <<name type>> placeholder for the user to fill; DEFAULT VALUES when there is no column.
[[nodiscard]] Result<QString> insertText(const QString &table, const Table &columns);

/// A catalogue query's rows as a Grid; captionList is the comma-separated captions.
[[nodiscard]] Result<Grid> catalogGrid(TargetConnection &db, const QString &sql, const QStringList &params,
                                       const char *captionList, bool vertical = false);

/// Writes each row's estimate as text into the grid's column `column`; `estimate` gives it from
/// the row's cells.
void showRowEstimates(Grid &grid, const QString &column,
                      const std::function<RowEstimate(const Table &, std::size_t row)> &estimate);

inline const QString dataScreen = QStringLiteral("DATA");
inline const QString ddlScreen = QStringLiteral("DDL");

} // namespace ornavel::gateway
