// SPDX-License-Identifier: MIT
#pragma once

#include "collector/identity/KeptIdentity.hpp"

#include <string>

namespace krprax::collector {

// A new identity, made in memory.
KeptIdentity makeIdentity();

// The identity kept in `folder` (the file "identity.pem" there), or a new one kept there
// when there is none or `renew` asks for one. The folder is made private to the user (mode
// 0700) when missing, the file written with mode 0600. Throws std::runtime_error, naming
// the folder or the file and why, unless both are the user's own, neither is a link, and
// no one else may use them; or when a kept file cannot be read.
// Two collectors starting at once on one folder keep the same identity.
KeptIdentity keepIdentity(const std::string& folder, bool renew);

}  // namespace krprax::collector
