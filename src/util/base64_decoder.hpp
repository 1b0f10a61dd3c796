// SPDX-License-Identifier: MIT
// Boost.IOStreams input filter turning base64 text (standard or URL-safe alphabet) into bytes.
// Packed text is one unbroken string: nothing is skipped, so a line break or a blank is a
// character of its group, one without a value.
#pragma once

#include <boost/iostreams/concepts.hpp>
#include <boost/iostreams/operations.hpp>

#include <array>
#include <cstdio>
#include <ios>

namespace prax::util {

class base64_decoder : public boost::iostreams::multichar_filter<boost::iostreams::input, char> {
public:
    // Decodes whole groups of four characters while three more bytes fit; -1 at the end.
    // Throws std::range_error when the text ends inside a group.
    template <class Source>
    std::streamsize read(Source& source, char* buffer, std::streamsize size)
    {
        std::streamsize written = 0;
        while (size - written >= maxGroupBytes) {
            std::array<char, groupLength> group;
            std::size_t taken = 0;
            while (taken < groupLength) {
                const int c = boost::iostreams::get(source);
                if (c == EOF || c == boost::iostreams::WOULD_BLOCK) {
                    break;
                }
                group[taken++] = static_cast<char>(c);
            }
            if (taken == 0) {
                return written == 0 ? -1 : written;
            }
            if (taken < groupLength) {
                throwBadlyFormatted();
            }
            written += decodeGroup(group, buffer + written);
        }
        return written;
    }

private:
    static constexpr std::size_t groupLength = 4;
    static constexpr std::streamsize maxGroupBytes = 3;

    // Writes at most three bytes to out and returns how many.
    static std::streamsize decodeGroup(const std::array<char, groupLength>& group, char* out);
    [[noreturn]] static void throwBadlyFormatted();
};

}  // namespace prax::util
