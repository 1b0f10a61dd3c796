// SPDX-License-Identifier: MIT
// Host installation facts.
// The library relies on it for the folder the host is installed in, which it takes off the
// paths of the functions it reports.
#pragma once

#include <string>

namespace fl::filesystem {
// The installation folder, absolute, without a trailing separator.
std::u16string get_install_path();
}  // namespace fl::filesystem
