// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/Report.hpp"

#include <string>

namespace krprax::collector {

// The report as "prax-collector report" prints it: one titled plain table per question.
std::string formatReport(const Report& report);

}  // namespace krprax::collector
