// SPDX-License-Identifier: MIT
#include <krprax/host/settings.hpp>

namespace settings::core::exception {

ErrorReadingSettingsData::ErrorReadingSettingsData(int code, const std::string& messageId, const std::string& typeName,
                                                   const std::string& cause)
    : std::runtime_error("KAVLOR:settings:core:" + messageId + ": the stored value cannot be read as type " + typeName +
                         " (" + cause + ")"),
      code_(code)
{
}

}  // namespace settings::core::exception
