// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {
// Resolves "." and ".." segments and repeated slashes of a slash-separated path without
// asking the file system, so a path that climbs out of a folder no longer begins with it.
// The two leading slashes of a network path ("//server/share") are kept. True when the path
// changed.
bool normalisePathLexically(std::string& path);
}  // namespace prax::detail
