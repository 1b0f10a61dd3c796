// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {

// UTF-8 text of a proxy setting as the host proxy library's wide string. A conversion
// failure is reported by the setting's name only: the text may be a password.
std::wstring proxyTextToWide(const std::string& text, const char* settingName);

}  // namespace prax::detail
