// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/Report.hpp"
#include "collector/store/SqlConnection.hpp"

#include <cstddef>

namespace krprax::collector {

// The report of what the database of `connection` holds that passes the filter, at most `functionLimit`
// functions and `problemLimit` errors and warnings.
Report readReport(SqlConnection& connection, const Report::Filter& filter, std::size_t functionLimit,
                  std::size_t problemLimit);

}  // namespace krprax::collector
