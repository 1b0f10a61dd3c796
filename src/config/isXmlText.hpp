// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {

// Whether an XML 1.0 document can carry the text: valid UTF-8 of characters the language
// allows (no C0 control but tab, line feed and carriage return; no U+FFFE, U+FFFF).
bool isXmlText(const std::string& text);

}  // namespace prax::detail
