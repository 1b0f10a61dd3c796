// SPDX-License-Identifier: MIT
// The SHA-256 digest of a text in 64 lowercase hex digits; empty if OpenSSL fails.
#pragma once

#include <string>

namespace krprax::platform {
std::string sha256Hex(const std::string& data);
}
