#pragma once

#include "core/Result.h"

#include <QString>

#include <string>

namespace ornavel::gateway {

/// The rules for user names, shared by the administrator's commands, the store and the login.
namespace UserNames {

constexpr int maxCharacters = 128;

/// Trimmed and in NFC, so one name typed in two normal forms is one name.
[[nodiscard]] QString canonical(const QString &name);
/// canonical() case-folded: names that differ only in case are the same name for uniqueness,
/// the throttle and device cookies.
[[nodiscard]] QString foldKey(const QString &name);
/// foldKey() bounded, as a map key; a huge name costs nothing.
[[nodiscard]] std::string throttleKey(const QString &name);
/// Invalid for an empty name, one over maxCharacters characters (code points, not UTF-16 units),
/// and one holding control, format (zero-width, bidirectional) or private-use characters, lone
/// surrogates, or U+FFFD, which is what invalid UTF-8 turns into. Checks a canonical name.
[[nodiscard]] Status validate(const QString &canonicalName);

} // namespace UserNames

} // namespace ornavel::gateway
