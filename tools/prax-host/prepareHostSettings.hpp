// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace praxhost {

// What the host itself keeps under kavlor.prax, at the "installation" level: the name of
// its settings group (which the configuration schedule reads) and, once per installation,
// a fresh installation identifier.
void prepareHostSettings(const std::string& settingsGroup);

}  // namespace praxhost
