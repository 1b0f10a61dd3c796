// SPDX-License-Identifier: MIT
#include "util/unpack.hpp"

#include "util/base64_decoder.hpp"

#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>

#include <array>
#include <stdexcept>
#include <string>

namespace prax::util {

void unpack(std::istream& in, std::ostream& out, std::size_t maxBytes)
{
    // The decompressor rejects an empty stream; nothing packed means nothing to unpack.
    if (in.peek() == std::istream::traits_type::eof()) {
        return;
    }
    boost::iostreams::filtering_streambuf<boost::iostreams::input> chain;
    chain.push(boost::iostreams::zlib_decompressor());
    chain.push(base64_decoder());
    chain.push(in);
    // Read piece by piece, so the decompressor inflates no more than one piece past the bound.
    std::array<char, 16384> piece;
    std::size_t total = 0;
    for (;;) {
        const std::streamsize got = chain.sgetn(piece.data(), piece.size());
        if (got <= 0) {
            return;
        }
        total += static_cast<std::size_t>(got);
        if (total > maxBytes) {
            throw std::length_error("unpacked text exceeds " + std::to_string(maxBytes) + " bytes");
        }
        out.write(piece.data(), got);
    }
}

}  // namespace prax::util
