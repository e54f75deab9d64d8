#pragma once

#include "core/Result.h"

#include <QString>

namespace ornavel::gateway {

/// The sample database of `ornavel-gateway demo`: a small shop (customers, products, orders,
/// order lines) with two views, indexes and a trigger, and a table of 100,000 sensor readings
/// for trying a big grid. Generated here from a fixed seed, so every run gives the same rows.
/// An existing file at `path` is replaced.
[[nodiscard]] Status createDemoDatabase(const QString &path);

inline constexpr const char *demoDatabaseFile = "demo-shop.sqlite";

} // namespace ornavel::gateway
