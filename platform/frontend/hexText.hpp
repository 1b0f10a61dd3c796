// SPDX-License-Identifier: MIT
// Bytes as lowercase hexadecimal digits, two per byte.
#pragma once

#include <cstddef>
#include <string>

namespace krprax::platform {
std::string hexText(const unsigned char* bytes, std::size_t size);
}
