// SPDX-License-Identifier: MIT
// A machine hash that names this machine to this application only: HMAC-SHA256 keyed by
// the machine id over the platform's fixed application id, the derivation machine-id(5)
// asks for (sd_id128_get_machine_app_specific), so the hash cannot be linked to the
// machine id or to another application's hash.
#pragma once

#include <optional>
#include <string>

namespace krprax::platform {

// The platform's application id, 502635a0-d4dd-4ca0-8a2c-6eb8040b7834, as 16 bytes.
extern const unsigned char applicationId[16];

// machineId: the 32 hex digits of /etc/machine-id. The result is the whole HMAC in 64
// lowercase hex digits (the length peers know for the hash); its first 32 digits are
// systemd's application-specific id before the UUID version bits are set. Nothing when
// machineId is not 32 hex digits.
std::optional<std::string> applicationMachineHash(const std::string& machineId);

}  // namespace krprax::platform
