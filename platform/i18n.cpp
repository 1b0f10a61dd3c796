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
