// SPDX-License-Identifier: MIT
// The levels a setting can hold a value at, lowest precedence first.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace krprax::platform {

inline constexpr std::array<const char*, 4> settingsLevels{"factory", "installation", "user", "session"};

// Position of a level name in settingsLevels; throws std::invalid_argument for another name.
std::size_t settingsLevelIndex(const std::string& level);

}  // namespace krprax::platform
