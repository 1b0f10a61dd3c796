// SPDX-License-Identifier: MIT
// Facts about the machine this process runs on, read once.
#pragma once

#include <string>

namespace krprax::platform {

struct MachineFacts {
    std::string osPlatform;   // "Linux x86_64", from uname
    std::string osVersion;    // PRETTY_NAME (else VERSION_ID) of /etc/os-release, else the kernel release
    std::string machineHash;  // applicationMachineHash of /etc/machine-id (else SHA-256 of the host name), hex
};

const MachineFacts& machineFacts();

}  // namespace krprax::platform
