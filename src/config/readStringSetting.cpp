// SPDX-License-Identifier: MIT
#include "config/readStringSetting.hpp"

#include "config/configLogger.hpp"
#include <krprax/host/i18n.hpp>

namespace prax::detail {

// Reads one UTF-16 setting from the node and converts it to UTF-8.
std::string readStringSetting(const settings::core::Settings& node, const std::string& key)
{
    // Logged before the read, so a read that throws still leaves its key in the trace.
    configLogger.log(foundation::core::log::traceLevel, "Fetching setting: ", key);
    return fl::i18n::to_string(node.get<std::u16string>(key, ""));
}

}  // namespace prax::detail
