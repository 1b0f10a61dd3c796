// SPDX-License-Identifier: MIT
#include <krprax/platform/control.hpp>

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace krprax::platform {
namespace {

// Turns comma-separated text into masks by logger name; a malformed entry is set aside in
// `rejected` and the rest are still read.
std::optional<unsigned> parseMask(const std::string& text)
{
    // strtoul would accept a sign and negate "-1" into a huge value, and would read empty text as
    // 0.
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    // strtoul leaves errno alone on success, so a stale error would reject a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 follows the prefix: "0x11" gives 17, "010" gives 8.
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // `*end` catches trailing text such as "17x"; the range check prevents truncation where
    // unsigned long is wider.
    if (errno != 0 || *end != '\0' || value > std::numeric_limits<unsigned>::max()) {
        return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

}  // namespace

LogLevels parseLogLevels(const std::string& text)
{
    LogLevels levels;
    std::vector<std::string> entries;
    boost::split(entries, text, [](char c) { return c == ','; });
    for (const std::string& rawEntry : entries) {
        const std::string entry = boost::trim_copy(rawEntry);
        // Lets empty text or a trailing comma pass without a rejection.
        if (entry.empty()) {
            continue;
        }
        const auto equals = entry.find('=');
        const std::string name = boost::trim_copy(entry.substr(0, equals));
        // Splits at the first '=', so "a=b=1" offers "b=1" as its mask and is rejected.
        const std::optional<unsigned> mask =
            equals == std::string::npos ? std::nullopt : parseMask(boost::trim_copy(entry.substr(equals + 1)));
        if (name.empty() || !mask) {
            levels.rejected.push_back(entry);
        } else if (name == "*") {
            levels.everyLogger = *mask;
        } else {
            levels.masks[name] = *mask;
        }
    }
    return levels;
}

}  // namespace krprax::platform
