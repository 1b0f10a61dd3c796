// SPDX-License-Identifier: MIT
// Conversions between UTF-8, UTF-16 and wide (UTF-32) text. Invalid sequences (stray
// bytes, unpaired surrogates, code points beyond U+10FFFF) are skipped, never thrown.
#include "host/i18n.hpp"

#include <boost/locale/encoding_utf.hpp>

namespace fl::i18n {

namespace {
template <class To, class From>
std::basic_string<To> convert(const std::basic_string<From>& text)
{
    return boost::locale::conv::utf_to_utf<To>(text.data(), text.data() + text.size(), boost::locale::conv::skip);
}
// Boost's decoder drops the character after an unpaired high surrogate along with it; taking
// unpaired surrogates out first loses nothing but the surrogate itself.
std::u16string withoutUnpairedSurrogates(const std::u16string& text)
{
    const auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    std::u16string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1])) {
            clean += text[i];
            clean += text[++i];
        } else if (!isHigh(text[i]) && !isLow(text[i])) {
            clean += text[i];
        }
    }
    return clean;
}

}  // namespace

std::string to_string(const std::u16string& text)
{
    return convert<char>(withoutUnpairedSurrogates(text));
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
    return convert<wchar_t>(withoutUnpairedSurrogates(text));
}

}  // namespace fl::i18n
