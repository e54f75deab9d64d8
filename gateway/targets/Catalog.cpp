#include "targets/Catalog.h"

namespace ornavel::gateway {

const ObjectType *Catalog::findType(const QString &objectTypeName) const
{
    for (const ObjectCategory &category : categories()) {
        for (const ObjectType &type : category.types) {
            if (type.objectTypeName.compare(objectTypeName, Qt::CaseInsensitive) == 0)
                return &type;
        }
    }
    return nullptr;
}

Result<Grid> catalogGrid(TargetConnection &db, const QString &sql, const QStringList &params,
                         const char *captionList, bool vertical)
{
    Result<Table> table = db.query(sql, params);
    if (!table.ok())
        return table.error();
    Grid result;
    result.table = std::move(table).value();
    result.captions = QString::fromUtf8(captionList).split(QLatin1Char(','));
    result.vertical = vertical;
    return result;
}

const Catalog &catalogFor(TargetType type)
{
    return type == TargetType::Sqlite ? sqliteCatalog() : postgresCatalog();
}

} // namespace ornavel::gateway
