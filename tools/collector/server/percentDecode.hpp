// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::collector {

// Decodes %XX escapes, and '+' as a space when `plusIsSpace` (form-encoded query parts).
// A '%' not followed by two hexadecimal digits stays as it is.
std::string percentDecode(const std::string& text, bool plusIsSpace);

}  // namespace krprax::collector
