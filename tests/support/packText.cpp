// SPDX-License-Identifier: MIT
#include "support/packText.hpp"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace krprax::test {

// Turns a text into one printable string by deflating it in memory and encoding the result three
// bytes at a time; a zlib error surfaces as std::runtime_error.
std::string zlibCompress(const std::string& text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    // compressBound gives the worst case, so the output fits. compress2 then overwrites size with
    // the real length, and the string is cut to that.
    std::vector<Bytef> out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

std::string base64Encode(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // The cast stops bytes above 127 from sign-extending. A lone "M" (0x4D) gives group
        // 0x4D0000, indexes 19 and 16, hence "TQ==".
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left > 1) {
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        if (left > 2) {
            group |= static_cast<unsigned char>(bytes[i + 2]);
        }
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += left > 1 ? alphabet[(group >> 6) & 63] : '=';
        out += left > 2 ? alphabet[group & 63] : '=';
    }
    return out;
}

std::string packText(const std::string& text)
{
    return base64Encode(zlibCompress(text));
}

}  // namespace krprax::test
