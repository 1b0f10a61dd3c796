// SPDX-License-Identifier: MIT
// Any text through the base64 and zlib chain: an error of the chain, never a crash, an
// access out of bounds or more output than the bound.
#pragma once

#include "util/unpack.hpp"

#include <boost/iostreams/filter/zlib.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace krprax::fuzz {

inline int unpackEntry(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    // Small, so that inputs which inflate past it are common and the refusal is exercised.
    constexpr std::size_t maxBytes = 1 << 16;
    try {
        prax::util::unpack(in, out, maxBytes);
    } catch (const std::range_error&) {
    } catch (const std::length_error&) {
    } catch (const boost::iostreams::zlib_error&) {
    }
    if (out.str().size() > maxBytes) {
        std::abort();
    }
    return 0;
}

}  // namespace krprax::fuzz
