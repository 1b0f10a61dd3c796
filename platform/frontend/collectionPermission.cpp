// SPDX-License-Identifier: MIT
#include <krprax/platform/control.hpp>

#include "krprax_build_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace krprax::platform {
namespace {

// A policy is a few lines; anything larger is not one.
constexpr std::size_t maxPolicyBytes = std::size_t{64} * 1024;

std::mutex policyFileMutex;
std::string& policyFileOverride()
{
    static auto* const file = new std::string();
    return *file;
}

std::string administratorPolicyFile()
{
    std::lock_guard<std::mutex> lock(policyFileMutex);
    return policyFileOverride().empty() ? std::string(krprax::build::collectionPolicyFile) : policyFileOverride();
}

// Empty when neither variable names a home for it: the user then has no file.
std::string userPolicyFile()
{
    // As the XDG base directory rules say, a relative XDG_CONFIG_HOME is ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::string(config) + "/krprax/collection.conf";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config/krprax/collection.conf";
    }
    return {};
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Why the file says no; nothing when it is missing or allows collection.
std::optional<std::string> refusalOf(const std::string& file)
{
    // Never blocks on a FIFO planted at the name; the type is checked once it is open.
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        return file + " cannot be read (" + std::strerror(errno) + ")";
    }
    std::string text;
    struct stat status {};
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    bool readFailed = false;
    if (regular) {
        char buffer[4096];
        ssize_t got = 0;
        while (text.size() <= maxPolicyBytes && (got = read(descriptor, buffer, sizeof buffer)) != 0) {
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                readFailed = true;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(descriptor);
    if (!regular) {
        return file + " is not a regular file";
    }
    if (readFailed) {
        return file + " cannot be read";
    }
    if (text.size() > maxPolicyBytes) {
        return file + " is larger than 64 KiB";
    }
    bool saysNo = false;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto equals = line.find('=');
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = equals == std::string::npos ? std::string() : trimmed(line.substr(equals + 1));
        if (key != "collect" || (value != "yes" && value != "no")) {
            return file + " line " + std::to_string(lineNumber) + " is not \"collect = yes\" or \"collect = no\"";
        }
        saysNo = saysNo || value == "no";  // any no stands, as between the files
    }
    if (saysNo) {
        return file + " says collect = no";
    }
    return std::nullopt;
}

}  // namespace

CollectionPermission collectionPermission()
{
    if (const char* doNotTrack = std::getenv("DO_NOT_TRACK");
        doNotTrack != nullptr && doNotTrack[0] != '\0' && std::strcmp(doNotTrack, "0") != 0) {
        return {false, "DO_NOT_TRACK is set"};
    }
    // The administrator's first: theirs is the reason shown when both say no.
    for (const std::string& file : {administratorPolicyFile(), userPolicyFile()}) {
        if (file.empty()) {
            continue;
        }
        if (auto refusal = refusalOf(file)) {
            return {false, *std::move(refusal)};
        }
    }
    return {true, {}};
}

void setCollectionPolicyFile(const std::string& file)
{
    std::lock_guard<std::mutex> lock(policyFileMutex);
    policyFileOverride() = file;
}

}  // namespace krprax::platform
