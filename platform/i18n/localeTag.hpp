// SPDX-License-Identifier: MIT
// Turns POSIX locale settings into the language tag the host reports ("de_DE.UTF-8" ->
// "de-DE").
#pragma once

#include <string>

namespace krprax::platform {

// The first non-empty of LC_ALL, LC_MESSAGES and LANG decides, as POSIX orders them; null
// stands for an unset variable. Unset, "C", "POSIX" or a name that is no language gives "en-US".
std::string localeTag(const char* lcAll, const char* lcMessages, const char* lang);

}  // namespace krprax::platform
