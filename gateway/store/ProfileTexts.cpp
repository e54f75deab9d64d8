#include "store/ConnectionProfile.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace ornavel::gateway {

// Only the bytes in use ever held text: the rest of a buffer was never written.
ProfileTexts::~ProfileTexts()
{
    if (m_bytes)
        sodium_memzero(m_bytes.get(), m_used);
}

ProfileTexts::ProfileTexts(ProfileTexts &&other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_used(std::exchange(other.m_used, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_ids(std::move(other.m_ids)),
      m_ends(std::move(other.m_ends))
{
}

ProfileTexts &ProfileTexts::operator=(ProfileTexts &&other) noexcept
{
    if (this != &other) {
        if (m_bytes)
            sodium_memzero(m_bytes.get(), m_used);
        m_bytes = std::move(other.m_bytes);
        m_used = std::exchange(other.m_used, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_ids = std::move(other.m_ids);
        m_ends = std::move(other.m_ends);
    }
    return *this;
}

std::string_view ProfileTexts::text(std::size_t row, std::size_t field) const
{
    const std::size_t at = row * fieldCount + field;
    const std::size_t begin = at == 0 ? 0 : m_ends[at - 1];
    return {m_bytes.get() + begin, m_ends[at] - begin};
}

void ProfileTexts::beginRow(qint64 id)
{
    m_ids.push_back(id);
}

void ProfileTexts::append(std::string_view utf8)
{
    char *out = reserve(utf8.size());
    if (!utf8.empty())
        std::memcpy(out, utf8.data(), utf8.size());
    commit(utf8.size());
}

char *ProfileTexts::reserve(std::size_t size)
{
    if (m_capacity - m_used < size)
        grow(size);
    return m_bytes.get() + m_used;
}

void ProfileTexts::commit(std::size_t written)
{
    m_used += written;
    m_ends.push_back(std::uint32_t(m_used));
}

void ProfileTexts::grow(std::size_t needed)
{
    // Grown by hand rather than by a container: the old buffer is wiped before it is freed.
    const std::size_t capacity = std::max({std::size_t(16384), m_capacity * 2, m_used + needed});
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (m_used)
        std::memcpy(bytes.get(), m_bytes.get(), m_used);
    if (m_bytes)
        sodium_memzero(m_bytes.get(), m_used);
    m_bytes = std::move(bytes);
    m_capacity = capacity;
}

} // namespace ornavel::gateway
