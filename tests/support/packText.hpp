// SPDX-License-Identifier: MIT
// Test helpers producing the packed form of a text: zlib (RFC 1950) bytes as one base64 string.
#pragma once

#include <string>

namespace krprax::test {

// zlib's own compress2 at the default level.
std::string zlibCompress(const std::string& text);
// Standard alphabet with "=" padding, one unbroken line.
std::string base64Encode(const std::string& bytes);
// base64Encode(zlibCompress(text)).
std::string packText(const std::string& text);

}  // namespace krprax::test
