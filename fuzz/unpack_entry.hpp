// Any text through the base64 and zlib chain: an error of the chain, never a crash or an
// access out of bounds.
#pragma once

#include "util/unpack.hpp"

#include <boost/iostreams/filter/zlib.hpp>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace krprax::fuzz {

inline int unpackEntry(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    try {
        prax::util::unpack(in, out);
    } catch (const std::range_error&) {
    } catch (const boost::iostreams::zlib_error&) {
    }
    return 0;
}

}  // namespace krprax::fuzz
