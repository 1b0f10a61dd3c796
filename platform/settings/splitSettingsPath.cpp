// SPDX-License-Identifier: MIT
#include "platform/settings/splitSettingsPath.hpp"

namespace krprax::platform {

std::vector<std::string> splitSettingsPath(const std::string& dottedPath)
{
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;) {
        const auto dot = dottedPath.find('.', begin);
        parts.push_back(dottedPath.substr(begin, dot - begin));
        if (dot == std::string::npos) {
            return parts;
        }
        begin = dot + 1;
    }
}

}  // namespace krprax::platform
