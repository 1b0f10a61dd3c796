// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {

// The configuration service's client key, a deployment value kept in a file: the one named
// by KR_WS_PRAX_CLIENT_KEY_FILE, else the installed default. Read at every call. A missing,
// unreadable or malformed key (it must be a GUID) gives an empty key, reported once per
// process at level 1 by file name only: the key never reaches a log.
std::string readClientKey();

}  // namespace prax::detail
