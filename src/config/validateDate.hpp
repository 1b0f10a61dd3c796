// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {

// Whether the text reads as a "%Y-%m-%d" date in the classic locale.
bool validateDate(const std::string& text);

}  // namespace prax::detail
