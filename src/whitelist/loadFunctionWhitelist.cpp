// SPDX-License-Identifier: MIT
#include "whitelist/loadFunctionWhitelist.hpp"

#include "util/unpack.hpp"
#include "whitelist/buildFunctionMatcher.hpp"
#include "whitelist/readFileWithoutBlocking.hpp"
#include "whitelist/whitelistBounds.hpp"
#include "whitelist/whitelistLogger.hpp"
#include <krprax/host/frontend.hpp>
#include <krprax/host/i18n.hpp>
#include <krprax/host/settings.hpp>

#include <cstdlib>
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

// False when no override file is named or it does not open: the settings are used then. A file
// that opens is the whitelist, even when it yields no pattern.
bool readOverrideFile(std::list<std::string>& patterns)
{
    const char* variable = std::getenv("KR_WS_FUNCTION_WHITELIST_FILE");
    const std::string fileName = variable ? variable : "";
    if (fileName.empty()) {
        return false;
    }
    whitelistLogger.log(traceLevel, "KR_WS_FUNCTION_WHITELIST_FILE: ", fileName);
    std::string text;
    if (!readFileWithoutBlocking(fileName, whitelistBounds::maxTextBytes, text)) {
        whitelistLogger.log(traceLevel, "Error reading whitelist override file, using built in whitelist");
        return false;
    }
    std::istringstream in(text);
    parseWhitelist(in, patterns);
    return true;
}

void readStoredWhitelist(std::string& version, std::list<std::string>& patterns)
{
    const std::string& group = prax::getSettingsGroup();
    const auto root = settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID);
    if (!root) {
        return;
    }
    const auto node =
        root->getNode(std::vector<std::string>{"kavlor", "prax", group, "dataStreams", "KAVLOR_PRAX_FUNCTION_USAGE"});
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
    util::unpack(packedStream, text, whitelistBounds::maxTextBytes);
    parseWhitelist(text, patterns);
}

}  // namespace

void loadFunctionWhitelist(std::string& version, FunctionMatcher& matcher, std::list<std::string>& patterns)
{
    // Filled apart and kept only whole: a whitelist that fails leaves nothing behind, so the
    // service reports holding none and the next one delivered takes its place.
    std::string loadedVersion = version;
    std::list<std::string> loadedPatterns;
    FunctionMatcher loadedMatcher;
    try {
        if (!readOverrideFile(loadedPatterns)) {
            readStoredWhitelist(loadedVersion, loadedPatterns);
        }
        buildFunctionMatcher(loadedPatterns, loadedMatcher);
    } catch (const std::exception& error) {
        whitelistLogger.log(traceLevel, "Function whitelist refused, no function will be named: ", error.what());
        return;
    }
    version = std::move(loadedVersion);
    patterns.splice(patterns.end(), loadedPatterns);
    if (!loadedMatcher.empty()) {
        matcher = std::move(loadedMatcher);
    }
}

}  // namespace prax
