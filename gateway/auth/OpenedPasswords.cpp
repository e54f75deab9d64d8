/*
 * Shares opened passwords through one swappable pointer: the mutex guards only the pointer, and a
 * reader's copy keeps its table alive after publish() has replaced it.
 */
#include "auth/OpenedPasswords.h"

#include <sodium.h>

namespace ornavel::gateway {

OpenedPasswords::Entry::~Entry()
{
    // Unlike a plain memset, sodium_memzero is not optimised away before the memory is freed.
    if (!plain.empty())
        sodium_memzero(plain.data(), plain.size());
}

std::shared_ptr<const OpenedPasswords::Table> OpenedPasswords::current() const
{
    const std::lock_guard lock(m_mutex);
    return m_table;
}

void OpenedPasswords::publish(std::shared_ptr<const Table> table)
{
    std::shared_ptr<const Table> old;
    {
        const std::lock_guard lock(m_mutex);
        old = std::exchange(m_table, std::move(table));
    }
    // The old table goes (and is wiped) outside the lock, once no reader holds it.
}

// The result points into the table, so the caller must hold the table while using it.
const std::string *OpenedPasswords::find(const Table *table, qint64 profileId, std::string_view sealed)
{
    if (!table || sealed.empty())
        return nullptr;
    const auto it = table->find(profileId);
    if (it == table->end() || it->second.sealed != sealed)
        return nullptr;
    return &it->second.plain;
}

} // namespace ornavel::gateway
