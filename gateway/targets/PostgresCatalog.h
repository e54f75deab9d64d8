#pragma once

#include "targets/Catalog.h"

namespace ornavel::gateway {

/// PostgreSQL's system catalogues. Every object is first resolved to its oid with the request's
/// names bound as values; the rest of the work reads by that oid.
class PostgresCatalog final : public Catalog
{
public:
    [[nodiscard]] const std::vector<ObjectCategory> &categories() const override;
    [[nodiscard]] Result<QStringList> schemas(TargetConnection &db) const override;
    [[nodiscard]] Result<Grid> objects(TargetConnection &db, const QString &schema,
                                       const ObjectType &type) const override;
    [[nodiscard]] Result<QString> ddl(TargetConnection &db, const ObjectType &type,
                                      const ObjectRef &object) const override;
    [[nodiscard]] Result<QString> insertStatement(TargetConnection &db,
                                                  const ObjectRef &table) const override;
    [[nodiscard]] std::vector<DetailTab> detailTabs(const ObjectType &type) const override;
    [[nodiscard]] Result<Grid> detail(TargetConnection &db, const ObjectType &type, const ObjectRef &object,
                                      const QString &screenId) const override;
    [[nodiscard]] Result<QString> dataQuery(TargetConnection &db, const ObjectType &type,
                                            const ObjectRef &object, int rows) const override;
    [[nodiscard]] Result<QString> actionSchema(TargetConnection &db, const QString &objectTypeName,
                                               const soap::ParamsRecord &row) const override;
};

} // namespace ornavel::gateway
