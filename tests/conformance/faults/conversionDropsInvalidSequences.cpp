// SPDX-License-Identifier: MIT
// Seeded fault: UTF-8 to UTF-16 drops every invalid sequence without a trace.
#include <krprax/host/i18n.hpp>

#include <boost/locale/encoding_utf.hpp>

std::u16string fl::i18n::to_ustring(const std::string& text)
{
    return boost::locale::conv::utf_to_utf<char16_t>(text.data(), text.data() + text.size(), boost::locale::conv::skip);
}
