#include "targets/RealText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace ornavel::gateway {

std::string_view RealText::format(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Inf" : "-Inf";
    char *const first = m_text;
    // The longest text of either layout is 24 characters; two more are kept for an added ".0".
    char *const last = m_text + sizeof m_text - 2;
    // Shortest round-trip digits; the exponent says which layout SQLite would use.
    std::to_chars_result done = std::to_chars(first, last, value, std::chars_format::scientific);
    const char *e = static_cast<const char *>(std::memchr(first, 'e', std::size_t(done.ptr - first)));
    int exponent = 0;
    if (e)
        std::from_chars(e + (e[1] == '+' ? 2 : 1), done.ptr, exponent);
    if (exponent >= -4 && exponent < 15)
        done = std::to_chars(first, last, value, std::chars_format::fixed);
    char *end = done.ptr;
    char *mark = static_cast<char *>(std::memchr(first, 'e', std::size_t(end - first)));
    if (!std::memchr(first, '.', std::size_t((mark ? mark : end) - first))) {
        char *at = mark ? mark : end;
        std::memmove(at + 2, at, std::size_t(end - at));
        at[0] = '.';
        at[1] = '0';
        end += 2;
    }
    return {first, std::size_t(end - first)};
}

} // namespace ornavel::gateway
