// SPDX-License-Identifier: MIT
#include "config/readClientKey.hpp"

#include "config/configLogger.hpp"
#include "krprax_build_config.hpp"

#include <boost/algorithm/string/trim.hpp>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace prax::detail {
namespace {

// A GUID is 36 characters; anything much longer is not a key file at all.
constexpr std::streamsize maxKeyFileBytes = 4096;

std::string clientKeyFile()
{
    const char* const overrideFile = std::getenv("KR_WS_PRAX_CLIENT_KEY_FILE");
    return overrideFile != nullptr ? overrideFile : krprax::build::clientKeyFile;
}

// Five groups of hexadecimal digits of lengths 8, 4, 4, 4 and 12, joined by hyphens.
bool looksLikeGuid(const std::string& text)
{
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool ok = hyphenPlace ? text[i] == '-' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The problem last reported (a hash of its words and file), 0 once a key was read well:
// trivially destructible, as a read may come while the process exits.
std::atomic<std::size_t> reportedProblem{0};

// A deployment fault shows once, not at every session start; another fault, or the same
// one back after a good key, shows again.
template <class... Pieces>
void reportKeyProblem(const Pieces&... pieces)
{
    std::string words;
    (words.append(pieces), ...);
    const std::size_t problem = std::hash<std::string>{}(words) | 1U;
    if (reportedProblem.exchange(problem) != problem) {
        configLogger.log(foundation::core::log::traceLevel, pieces...);
    }
}

}  // namespace

std::string readClientKey()
{
    const std::string file = clientKeyFile();
    std::ifstream in(file, std::ios::binary);
    std::string key(static_cast<std::size_t>(maxKeyFileBytes), '\0');
    in.read(key.data(), maxKeyFileBytes);
    key.resize(static_cast<std::size_t>(in.gcount()));
    boost::algorithm::trim(key);
    if (key.empty()) {
        reportKeyProblem("configuration client key not found in ", file);
        return {};
    }
    if (!looksLikeGuid(key)) {
        reportKeyProblem("configuration client key in ", file, " is not in GUID form");
        return {};
    }
    reportedProblem.store(0);
    return key;
}

}  // namespace prax::detail
