// SPDX-License-Identifier: MIT
#include "platform/settings/SettingsLevels.hpp"

#include <stdexcept>

namespace krprax::platform {

std::size_t settingsLevelIndex(const std::string& level)
{
    for (std::size_t index = 0; index < settingsLevels.size(); ++index) {
        if (level == settingsLevels[index]) {
            return index;
        }
    }
    throw std::invalid_argument("unknown settings level \"" + level + "\"");
}

}  // namespace krprax::platform
