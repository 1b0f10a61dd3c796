// SPDX-License-Identifier: MIT
#include "platform/settings/describeLockHolder.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <pwd.h>
#include <sys/sysmacros.h>

namespace krprax::platform {
namespace {

// A line of /proc/locks: "7: FLOCK  ADVISORY  WRITE 1234 08:02:131090 0 EOF"; a waiter's
// line has "->" after the number and holds nothing. The device is major:minor in hex.
std::optional<long> holderInLine(const std::string& line, const struct stat& lockFile)
{
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) {
        fields.push_back(word);
    }
    if (fields.size() < 6 || fields[1] != "FLOCK") {
        return std::nullopt;
    }
    unsigned int major = 0;
    unsigned int minor = 0;
    unsigned long inode = 0;
    char colon1 = 0;
    char colon2 = 0;
    std::istringstream device(fields[5]);
    device >> std::hex >> major >> colon1 >> minor >> colon2 >> std::dec >> inode;
    if (!device || colon1 != ':' || colon2 != ':' || major != ::major(lockFile.st_dev) ||
        minor != ::minor(lockFile.st_dev) || inode != lockFile.st_ino) {
        return std::nullopt;
    }
    try {
        return std::stol(fields[4]);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The process's own name may hold anything; the description stays one printable line.
std::string printable(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](unsigned char c) { return std::iscntrl(c) != 0; }, '?');
    return text;
}

std::string userOf(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return printable(found->pw_name);
    }
    return "uid " + std::to_string(uid);
}

}  // namespace

std::string describeLockHolder(const struct stat& lockFile)
{
    std::ifstream locks("/proc/locks");
    std::optional<long> pid;
    for (std::string line; !pid && std::getline(locks, line);) {
        pid = holderInLine(line, lockFile);
    }
    // A pid the reader's namespace cannot see is shown as 0 or -1.
    if (!pid || *pid <= 0) {
        return "another process";
    }
    const std::string process = "/proc/" + std::to_string(*pid);
    std::string description = "process " + std::to_string(*pid);
    std::string name;
    std::getline(std::ifstream(process + "/comm"), name);
    struct stat status {};
    const bool known = ::stat(process.c_str(), &status) == 0;
    if (!name.empty() || known) {
        description += " (";
        description += name.empty() ? "" : printable(name) + (known ? ", " : "");
        description += known ? "user " + userOf(status.st_uid) : "";
        description += ")";
    }
    return description;
}

}  // namespace krprax::platform
