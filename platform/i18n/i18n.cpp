// SPDX-License-Identifier: MIT
// Conversions between UTF-8, UTF-16 and wide (UTF-32) text. Each invalid sequence (a stray
// byte, an unpaired surrogate, a code point beyond U+10FFFF) becomes U+FFFD, never thrown and
// never dropped: a dropped byte could join two words or hide that a value was damaged.
#include <krprax/host/i18n.hpp>

#include <boost/locale/utf.hpp>

#include <iterator>

namespace fl::i18n {

namespace {
template <class To, class From>
std::basic_string<To> convert(const std::basic_string<From>& text)
{
    namespace utf = boost::locale::utf;
    std::basic_string<To> converted;
    converted.reserve(text.size());
    auto position = text.begin();
    while (position != text.end()) {
        const auto start = position;
        utf::code_point character = utf::utf_traits<From>::decode(position, text.end());
        if (character == utf::illegal) {
            // Decoding goes on right after the first unit, so a valid character that followed
            // a broken lead is kept.
            character = 0xFFFD;
            position = std::next(start);
        } else if (character == utf::incomplete) {
            character = 0xFFFD;
            position = text.end();
        }
        utf::utf_traits<To>::encode(character, std::back_inserter(converted));
    }
    return converted;
}

}  // namespace

std::string to_string(const std::u16string& text)
{
    return convert<char>(text);
}

std::u16string to_ustring(const std::string& text)
{
    return convert<char16_t>(text);
}

std::u16string to_ustring(const std::wstring& text)
{
    return convert<char16_t>(text);
}

std::wstring to_wstring(const std::u16string& text)
{
    return convert<wchar_t>(text);
}

}  // namespace fl::i18n
