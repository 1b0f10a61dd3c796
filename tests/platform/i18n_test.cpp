// SPDX-License-Identifier: MIT
#include <krprax/host/i18n.hpp>

#include <gtest/gtest.h>

namespace {

using fl::i18n::to_string;
using fl::i18n::to_ustring;
using fl::i18n::to_wstring;

// Checks the conversions between UTF-8, UTF-16 and wide strings, first that valid text survives a
// round trip, then that invalid input is replaced instead of raising an error.
TEST(I18nTest, RoundTripsKeepEveryCharacterIncludingThoseBeyondTheBasicPlane)
{
    // The length 10 keeps the embedded NUL; without it the string would end after "nul".
    const std::vector<std::u16string> texts{u"",
                                            u"plain",
                                            u"\u00e4\u00f6\u00fc\u00df",
                                            u"\u65e5\u672c\u8a9e",
                                            u"\U0001F600 and \U00010348",
                                            std::u16string(u"nul\0inside", 10)};
    for (const std::u16string& text : texts) {
        EXPECT_EQ(to_ustring(to_string(text)), text);
        EXPECT_EQ(to_ustring(to_wstring(text)), text);
    }
    EXPECT_EQ(to_string(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(to_wstring(u"\U0001F600"), std::wstring(1, static_cast<wchar_t>(0x1F600)));
}

TEST(I18nTest, EachInvalidSequenceBecomesTheReplacementCharacterWithoutFailing)
{
    // The literals are split because a hex escape would otherwise swallow the following b as
    // another digit.
    EXPECT_EQ(to_ustring(std::string("a\xff"
                                     "b\xc3")),
              u"a\uFFFDb\uFFFD");
    // Each of the three bytes is replaced on its own, hence three replacement characters.
    EXPECT_EQ(to_ustring(std::string("\xed\xa0\x80x")), u"\uFFFD\uFFFD\uFFFDx");  // an encoded surrogate
    EXPECT_EQ(to_string(std::u16string{u'a', static_cast<char16_t>(0xD800), u'b'}), "a\xEF\xBF\xBD"
                                                                                    "b");
    EXPECT_EQ(to_string(std::u16string{static_cast<char16_t>(0xDC00)}), "\xEF\xBF\xBD");
    EXPECT_EQ(to_wstring(std::u16string{u'a', static_cast<char16_t>(0xDBFF)}), L"a\uFFFD");
    // 0x110000 is one past the last Unicode code point, 0x10FFFF.
    EXPECT_EQ(to_ustring(std::wstring{L'a', static_cast<wchar_t>(0x110000), L'b'}), u"a\uFFFDb");
}

}  // namespace
