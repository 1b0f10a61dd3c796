#pragma once

#include <string>

namespace krprax::collector {

// The text as a JSON string literal, quotes included. UTF-8 passes unchanged, control
// characters become escapes and bytes that are not UTF-8 become U+FFFD.
std::string jsonEscape(const std::string& text);

}  // namespace krprax::collector
