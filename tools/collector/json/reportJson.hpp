// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/Report.hpp"

#include <nlohmann/json.hpp>

namespace krprax::collector {

// The report as the view draws it: sessions {started, stopped, withoutStop,
// withoutStopKeys}, functions [{name, sessions}], phases [{name, count, minimum,
// lowerQuartile, median, upperQuartile, percentile95, maximum}], problems [{kind, id,
// count, lastMessage}].
nlohmann::json reportJson(const Report& report);

}  // namespace krprax::collector
