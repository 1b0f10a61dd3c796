// SPDX-License-Identifier: MIT
#include "util/base64_decoder.hpp"

#include <stdexcept>

namespace prax::util {

namespace {

// Looks base64 characters up in a table built at compile time and packs the six-bit values of four
// of them into at most three bytes. The filter's read hands decodeGroup full groups only and calls
// throwBadlyFormatted when the text ends inside one.
constexpr unsigned char noValue = 255;
// One past 'z' (122), the highest character that has a value.
constexpr std::size_t tableSize = 123;

// Both alphabets of RFC 4648: "+"/"-" are 62, "/"/"_" are 63; padding has no value.
constexpr std::array<unsigned char, tableSize> makeDecodingTable()
{
    std::array<unsigned char, tableSize> table{};
    for (auto& entry : table) {
        entry = noValue;
    }
    for (unsigned char i = 0; i < 26; ++i) {
        table['A' + i] = i;
        table['a' + i] = static_cast<unsigned char>(26 + i);
    }
    for (unsigned char i = 0; i < 10; ++i) {
        table['0' + i] = static_cast<unsigned char>(52 + i);
    }
    table['+'] = table['-'] = 62;
    table['/'] = table['_'] = 63;
    return table;
}

constexpr std::array<unsigned char, tableSize> decodingTable = makeDecodingTable();

unsigned valueOf(char c)
{
    // Where char is signed, a byte above 127 would be a negative index; as unsigned it falls past
    // the table and has no value.
    const auto code = static_cast<unsigned char>(c);
    return code < tableSize ? decodingTable[code] : noValue;
}

}  // namespace

// "TWFu" has the values 19, 22, 5, 46 and gives 77, 97, 110 ("Man"); in "TQ==" the padding has no
// value, so only 77 is written.
std::streamsize base64_decoder::decodeGroup(const std::array<char, groupLength>& group, char* out)
{
    const unsigned a = valueOf(group[0]);
    const unsigned b = valueOf(group[1]);
    const unsigned c = valueOf(group[2]);
    const unsigned d = valueOf(group[3]);
    std::streamsize count = 0;
    // Text that is not well-formed still only yields bytes: every value is masked to 8 bits.
    if (b != noValue) {
        out[count++] = static_cast<char>((a << 2 | b >> 4) & 0xFF);
    }
    if (c != noValue) {
        out[count++] = static_cast<char>(((b & 15) << 4 | c >> 2) & 0xFF);
    }
    if (d != noValue) {
        out[count++] = static_cast<char>(((c & 3) << 6 | d) & 0xFF);
    }
    return count;
}

void base64_decoder::throwBadlyFormatted()
{
    throw std::range_error("badly formatted base64 input");
}

}  // namespace prax::util
