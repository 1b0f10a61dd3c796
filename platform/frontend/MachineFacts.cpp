// SPDX-License-Identifier: MIT
#include "platform/frontend/MachineFacts.hpp"

#include "platform/frontend/applicationMachineHash.hpp"
#include "platform/frontend/sha256Hex.hpp"

#include <sys/utsname.h>

#include <boost/algorithm/string/trim.hpp>

#include <fstream>
#include <map>

namespace krprax::platform {
namespace {

// Gathers the system name, its version and a machine hash, with a fallback for each source that
// cannot be read. The first call of machineFacts does the reading, and threads that call it
// meanwhile wait for the result. Later calls return the same object, so changed files go unnoticed
// until the process restarts.
std::map<std::string, std::string> readOsRelease()
{
    std::map<std::string, std::string> fields;
    std::ifstream file("/etc/os-release");
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        // An empty line has no '=', so the first test ends it before front() would touch an empty
        // string.
        if (equals == std::string::npos || line.front() == '#') {
            continue;
        }
        std::string value = line.substr(equals + 1);
        // The size test keeps a lone quote, which is its own front and back, from counting as a
        // pair. The value "A B" in quotes becomes A B; backslash escapes stay as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        fields[line.substr(0, equals)] = value;
    }
    return fields;
}

MachineFacts readMachineFacts()
{
    MachineFacts facts;
    utsname names{};
    const bool haveNames = uname(&names) == 0;
    facts.osPlatform = haveNames ? std::string(names.sysname) + " " + names.machine : "Linux";

    const auto release = readOsRelease();
    for (const char* field : {"PRETTY_NAME", "VERSION_ID"}) {
        const auto found = release.find(field);
        if (found != release.end() && !found->second.empty()) {
            facts.osVersion = found->second;
            break;
        }
    }
    if (facts.osVersion.empty() && haveNames) {
        facts.osVersion = names.release;
    }

    std::ifstream idFile("/etc/machine-id");
    std::string machineId;
    // A missing file leaves the text empty, which applicationMachineHash refuses. Trimming matters
    // because it accepts exactly 32 characters.
    std::getline(idFile, machineId);
    boost::trim(machineId);
    if (auto hash = applicationMachineHash(machineId)) {
        facts.machineHash = std::move(*hash);
    } else {
        // No usable machine id (a container, a minimal system): a hash of the host name.
        facts.machineHash = sha256Hex(haveNames ? names.nodename : "");
    }
    return facts;
}

}  // namespace

const MachineFacts& machineFacts()
{
    // Never destroyed: a worker that stop let go may still post a session start while the
    // process exits.
    static const auto* const facts = new MachineFacts(readMachineFacts());
    return *facts;
}

}  // namespace krprax::platform
