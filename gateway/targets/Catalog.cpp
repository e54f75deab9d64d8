#include "targets/Catalog.h"

#include "targets/PostgresCatalog.h"
#include "targets/SqliteCatalog.h"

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

const Catalog &catalogFor(TargetType type)
{
    static const SqliteCatalog sqlite;
    static const PostgresCatalog postgres;
    if (type == TargetType::Sqlite)
        return sqlite;
    return postgres;
}

} // namespace ornavel::gateway
