#pragma once

namespace ornavel::gateway {

/// The database types a profile can name.
enum class DatabaseKind { Sqlite, Postgres };

} // namespace ornavel::gateway
