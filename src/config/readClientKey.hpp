// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {

// The configuration service's client key, a deployment value kept in a file: the one named
// by KR_WS_PRAX_CLIENT_KEY_FILE, else the installed default. Read at every call. A missing,
// unreadable or malformed key (it must be a GUID) gives an empty key, reported at level 1
// by file name only (the key never reaches a log) when it first shows: the same problem
// again is not reported until another has been, or a key was read well in between.
std::string readClientKey();

}  // namespace prax::detail
