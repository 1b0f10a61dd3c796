// SPDX-License-Identifier: MIT
// Host installation facts.
#pragma once

#include <string>

namespace fl::filesystem {
// The installation folder, absolute, without a trailing separator.
std::u16string get_install_path();
}  // namespace fl::filesystem
