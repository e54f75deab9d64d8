/*
 * Packs the texts of many profile rows into one UTF-8 buffer and finds each by its end offset, so
 * beginRow must be followed by one append per field.
 */
#include "store/ConnectionProfile.h"

namespace ornavel::gateway {

std::string_view ProfileTexts::text(std::size_t row, std::size_t field) const
{
    const std::size_t at = row * fieldCount + field;
    // With a fieldCount of 3, row 1 field 0 is text 3 and starts where text 2 ended.
    const std::size_t begin = at == 0 ? 0 : m_ends[at - 1];
    return std::string_view(m_bytes).substr(begin, m_ends[at] - begin);
}

void ProfileTexts::beginRow(qint64 id, bool passwordSaved)
{
    m_ids.push_back(id);
    m_passwordSaved.push_back(passwordSaved ? 1 : 0);
    if (m_bytes.capacity() == 0)
        m_bytes.reserve(16384);
}

void ProfileTexts::append(std::string_view utf8)
{
    m_bytes.append(utf8);
    m_ends.push_back(std::uint32_t(m_bytes.size()));
}

} // namespace ornavel::gateway
