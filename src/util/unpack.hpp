// Unpacks text stored as zlib-compressed (RFC 1950) bytes written as one base64 string.
#pragma once

#include <istream>
#include <ostream>

namespace prax::util {
// Throws std::range_error for malformed base64 and boost::iostreams::zlib_error for corrupt
// or truncated compressed data; an empty input gives an empty output.
void unpack(std::istream& in, std::ostream& out);
}
