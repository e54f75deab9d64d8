#pragma once

#include <string_view>

namespace ornavel::gateway {

/// A REAL as text that reads back as exactly the same double: the fewest digits that do, laid out
/// as SQLite writes a REAL (fixed from 1e-4 up to 1e15, an exponent outside, always a decimal
/// point: "100.0", "0.30000000000000004", "1.0e+16", "5.0e-324"), so a value that SQLite's own
/// 15 digits already gave exactly reads as before. Infinities read "Inf" and "-Inf" as in SQLite;
/// negative zero "-0.0"; NaN, which SQLite never hands out (it stores NULL), "NaN".
class RealText
{
public:
    /// The text, valid until the next call.
    std::string_view format(double value);

private:
    char m_text[48];
};

} // namespace ornavel::gateway
