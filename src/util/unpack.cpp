#include "util/unpack.hpp"

#include "util/base64_decoder.hpp"

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>

namespace prax::util {

void unpack(std::istream& in, std::ostream& out)
{
    // The decompressor rejects an empty stream; nothing packed means nothing to unpack.
    if (in.peek() == std::istream::traits_type::eof()) {
        return;
    }
    boost::iostreams::filtering_streambuf<boost::iostreams::input> chain;
    chain.push(boost::iostreams::zlib_decompressor());
    chain.push(base64_decoder());
    chain.push(in);
    boost::iostreams::copy(chain, out);
}

}  // namespace prax::util
