// SPDX-License-Identifier: MIT
// Reads logger masks from text such as "prax=1,prax_config=1,*=17".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace krprax::platform {

struct LogLevels {
    std::map<std::string, unsigned> masks;  // by logger name
    std::optional<unsigned> everyLogger;    // from "*": every name without its own entry
    std::vector<std::string> rejected;      // entries that were not "name=mask"
};

// A mask is a decimal or 0x-prefixed number; entries are separated by commas, blanks
// around names and masks are ignored; a later entry for the same name wins.
LogLevels parseLogLevels(const std::string& text);

}  // namespace krprax::platform
