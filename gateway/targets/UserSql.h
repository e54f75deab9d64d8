#pragma once

#include "targets/SqlLimits.h"
#include "targets/SqlResult.h"

#include <QString>

namespace ornavel::gateway {

/// "The statement ran longer than the time-out of 30 s and was cancelled."
[[nodiscard]] QString statementTimeoutMessage(const SqlLimits &limits);

} // namespace ornavel::gateway
