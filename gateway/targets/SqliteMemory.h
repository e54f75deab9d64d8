#pragma once

#include "targets/MemoryBudget.h"

#include <QString>

#include <memory>

namespace ornavel::gateway {

/// Counts SQLite's allocations per thread, so that what a statement makes SQLite hold (a value
/// built in its virtual machine, a sort, a wide row) is taken from the memory budget as it grows.
/// Past the statement's share or what the budget has free, an allocation fails and SQLite ends
/// the statement with "out of memory", which the process survives. SQLite's own heap limit is no
/// use here: it needs SQLite's memory statistics, which take one process-wide lock per
/// allocation and are switched off for speed. Installed once, before SQLite starts; false when
/// SQLite had started already (then nothing is counted).
bool installSqliteMemoryAccounting();

/// While it lives, SQLite's allocations on this thread count against the budget. A scope opened
/// inside another counts nothing; the outer one goes on counting.
class SqliteMemoryScope final
{
public:
    /// A statement may hold a quarter of the budget, twice the largest row: a value is often
    /// built by growing a copy of it.
    explicit SqliteMemoryScope(std::shared_ptr<MemoryBudget> budget);
    ~SqliteMemoryScope();
    Q_DISABLE_COPY_MOVE(SqliteMemoryScope)

    /// An allocation was refused: the statement's share was used up, or the budget had none free.
    [[nodiscard]] bool refused() const { return m_overShare || m_budgetShort; }
    /// Why, for the error the statement ends with; empty when nothing was refused.
    [[nodiscard]] QString message() const;

    /// For the allocator: may `bytes` more be allocated?
    [[nodiscard]] bool admit(qint64 bytes);
    void counted(qint64 delta) { m_used += delta; }

private:
    MemoryHold m_hold;
    qint64 m_share = 0;
    qint64 m_used = 0;
    bool m_overShare = false;
    bool m_budgetShort = false;
    bool m_active = false;
};

} // namespace ornavel::gateway
