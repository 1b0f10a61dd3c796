/*
 * Turns a string of arbitrary bytes into a JSON string literal. At each position the loop asks
 * utf8SequenceLength what starts there and takes one of three paths: a bad byte is replaced, a
 * multi-byte sequence is copied whole, and an ASCII character goes through the escape switch.
 */
#include "collector/json/jsonEscape.hpp"

#include <cstdio>

namespace krprax::collector {
namespace {

// Length of the well-formed UTF-8 sequence starting at `at`, or 0.
std::size_t utf8SequenceLength(const std::string& text, std::size_t at) {
    // Plain char may be signed, and bytes from 0x80 up would then turn negative and break the
    // comparisons and shifts below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The high bits of the lead byte give the length: 0xC3 shifted right by 5 is 6, so two bytes.
    // A continuation byte such as 0x80 matches no pattern and gives 0.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // The size check must come before the loop below reads the following bytes. Leads 0xC0 and
    // 0xC1 could only encode ASCII in two bytes, and leads above 0xF4 lie beyond U+10FFFF.
    if (length == 0 || at + length > text.size() || (length == 2 && lead < 0xC2) || lead > 0xF4)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    unsigned char second = length > 1 ? byte(at + 1) : 0;
    // With these leads the second byte decides whether the code point would have fitted in a
    // shorter sequence.
    bool overlong = (lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90);
    bool surrogate = lead == 0xED && second >= 0xA0;
    bool tooLarge = lead == 0xF4 && second >= 0x90;
    return overlong || surrogate || tooLarge ? 0 : length;
}

}  // namespace

std::string jsonEscape(const std::string& text) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            quoted += "\\ufffd";  // not UTF-8: the line must stay valid JSON
            // Skip one byte only, so good text after a broken lead survives: 0xC3 followed by A
            // gives one replacement and then A.
            ++i;
            continue;
        }
        if (length > 1) {
            quoted.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\b': quoted += "\\b"; break;
        case '\f': quoted += "\\f"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

}  // namespace krprax::collector
