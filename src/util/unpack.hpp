// SPDX-License-Identifier: MIT
// Unpacks text stored as zlib-compressed (RFC 1950) bytes written as base64 text.
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>

namespace prax::util {
// Throws std::range_error for malformed base64, boost::iostreams::zlib_error for corrupt or
// truncated compressed data and std::length_error as soon as the unpacked text would pass
// maxBytes (so a small bomb is never inflated whole); an empty input gives an empty output.
void unpack(std::istream& in, std::ostream& out, std::size_t maxBytes);
}  // namespace prax::util
