#include "whitelist/loadFunctionWhitelist.hpp"

#include "host/frontend.hpp"
#include "host/i18n.hpp"
#include "host/settings.hpp"
#include "util/unpack.hpp"
#include "whitelist/buildFunctionMatcher.hpp"
#include "whitelist/whitelistLogger.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace prax {

namespace {

constexpr unsigned traceLevel = foundation::core::log::traceLevel;

// A missing, unreadable or unconvertible value reads as empty.
std::string readStoredText(const settings::core::Settings& node, const std::string& key)
{
    try {
        const std::u16string value = node.get<std::u16string>(key, "");
        return value.empty() ? std::string() : fl::i18n::to_string(value);
    } catch (const std::exception&) {
        return std::string();
    }
}

bool loadOverrideFile(FunctionMatcher& matcher, std::list<std::string>& patterns)
{
    const char* variable = std::getenv("KR_WS_FUNCTION_WHITELIST_FILE");
    const std::string fileName = variable ? variable : "";
    if (fileName.empty()) {
        return false;
    }
    whitelistLogger.log(traceLevel, "KR_WS_FUNCTION_WHITELIST_FILE: ", fileName);
    std::ifstream file(fileName);
    if (!file.good()) {
        whitelistLogger.log(traceLevel, "Error reading whitelist override file, using built in whitelist");
        return false;
    }
    parseWhitelist(file, patterns);
    buildFunctionMatcher(patterns, matcher);
    return true;
}

}  // namespace

void loadFunctionWhitelist(std::string& version, FunctionMatcher& matcher, std::list<std::string>& patterns)
{
    if (loadOverrideFile(matcher, patterns)) {
        return;
    }
    const std::string& group = prax::getSettingsGroup();
    const auto root = settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID);
    if (!root) {
        return;
    }
    const auto node = root->getNode(
        std::vector<std::string>{"kavlor", "prax", group, "dataStreams", "KAVLOR_PRAX_FUNCTION_USAGE"});
    if (!node) {
        return;
    }
    const std::string packed = readStoredText(*node, "functionWhiteList");
    const std::string storedVersion = readStoredText(*node, "functionWhiteListVersion");
    if (!storedVersion.empty()) {
        version = storedVersion;
    }
    if (packed.empty()) {
        return;
    }
    std::istringstream packedStream(packed);
    std::stringstream text;
    util::unpack(packedStream, text);
    parseWhitelist(text, patterns);
    buildFunctionMatcher(patterns, matcher);
}

}  // namespace prax
