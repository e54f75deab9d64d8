/*
 * Wraps SQLite's own allocator in functions that charge each thread's allocations to the
 * SqliteMemoryScope open on it. A growing request first asks admit(), which raises the scope's
 * hold on the budget or refuses. Once the block exists, counted() books its real size, and a free
 * books it back. A thread without a scope goes straight to the system allocator, and until
 * installSqliteMemoryAccounting() has succeeded a scope counts nothing.
 */
#include "targets/SqliteMemory.h"

#include <sqlite3.h>

namespace ornavel::gateway {

namespace {

sqlite3_mem_methods g_system{};
thread_local SqliteMemoryScope *t_scope = nullptr;

void *countedMalloc(int bytes)
{
    SqliteMemoryScope *scope = t_scope;
    if (scope && !scope->admit(bytes))
        return nullptr;
    void *block = g_system.xMalloc(bytes);
    if (scope && block)
        scope->counted(g_system.xSize(block));
    return block;
}

void countedFree(void *block)
{
    if (SqliteMemoryScope *scope = t_scope; scope && block)
        scope->counted(-qint64(g_system.xSize(block)));
    g_system.xFree(block);
}

void *countedRealloc(void *block, int bytes)
{
    SqliteMemoryScope *scope = t_scope;
    if (!scope)
        return g_system.xRealloc(block, bytes);
    const int before = block ? g_system.xSize(block) : 0;
    // Only the growth is asked for: a 64-byte block going to 200 needs admit(136). After a refusal
    // the old block is still valid and still counted, as SQLite expects of a failed realloc.
    if (bytes > before && !scope->admit(bytes - before))
        return nullptr;
    void *moved = g_system.xRealloc(block, bytes);
    if (moved)
        scope->counted(qint64(g_system.xSize(moved)) - before);
    return moved;
}

int systemSize(void *block)
{
    return g_system.xSize(block);
}

int systemRoundup(int bytes)
{
    return g_system.xRoundup(bytes);
}

int systemInit(void *data)
{
    return g_system.xInit(data);
}

void systemShutdown(void *data)
{
    g_system.xShutdown(data);
}

} // namespace

bool installSqliteMemoryAccounting()
{
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_system) != SQLITE_OK || !g_system.xMalloc)
        return false;
    sqlite3_mem_methods counted = g_system;
    counted.xMalloc = &countedMalloc;
    counted.xFree = &countedFree;
    counted.xRealloc = &countedRealloc;
    counted.xSize = &systemSize;
    counted.xRoundup = &systemRoundup;
    counted.xInit = &systemInit;
    counted.xShutdown = &systemShutdown;
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &counted) == SQLITE_OK;
}

SqliteMemoryScope::SqliteMemoryScope(std::shared_ptr<MemoryBudget> budget)
{
    // Without a budget, or inside another scope, m_active stays false, so the destructor leaves
    // the outer scope's pointer in place.
    if (!budget || t_scope)
        return;
    m_share = 2 * budget->largestRow();
    m_hold = MemoryHold(std::move(budget));
    m_active = true;
    t_scope = this;
}

SqliteMemoryScope::~SqliteMemoryScope()
{
    if (m_active)
        t_scope = nullptr;
}

bool SqliteMemoryScope::admit(qint64 bytes)
{
    // m_used is not raised here, because the allocator may round the size up or fail; counted()
    // follows with the real figure.
    const qint64 wanted = m_used + bytes;
    if (wanted > m_share) {
        m_overShare = true;
        return false;
    }
    // No waiting inside SQLite's allocator: it may hold locks of its own.
    if (!m_hold.growTo(wanted, std::chrono::milliseconds(0))) {
        m_budgetShort = true;
        return false;
    }
    return true;
}

QString SqliteMemoryScope::message() const
{
    if (m_overShare)
        return QStringLiteral("The statement needs more memory than the %1 MiB the gateway gives one "
                              "statement.")
            .arg(double(m_share) / (1024.0 * 1024.0), 0, 'g', 4);
    if (m_budgetShort)
        return MemoryBudget::busyMessage();
    return {};
}

} // namespace ornavel::gateway
