// SPDX-License-Identifier: MIT
// The i18n conversions and the global locale: host text crosses into the library's UTF-8
// and back without loss, and an invalid sequence is never lost without a trace.
#include <krprax/host/i18n.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krprax::conformance {
namespace {

using fl::i18n::to_string;
using fl::i18n::to_ustring;
using fl::i18n::to_wstring;

const std::vector<std::u16string> texts{u"",
                                        u"plain ASCII",
                                        u"\u00e4\u00f6\u00fc\u00df \u20ac",
                                        u"\u65e5\u672c\u8a9e",
                                        u"\U0001F600 and \U00010348",
                                        std::u16string(u"nul\0inside", 10)};

TEST(Text, Utf16ToUtf8AndBackKeepsEveryCharacter)
{
    for (const std::u16string& text : texts) {
        EXPECT_EQ(to_ustring(to_string(text)), text);
    }
    EXPECT_EQ(to_string(u"\u00fc\U0001F600"), "\xc3\xbc\xf0\x9f\x98\x80");
    EXPECT_EQ(to_ustring(std::string("\xc3\xbc\xf0\x9f\x98\x80")), u"\u00fc\U0001F600");
}

TEST(Text, Utf16ToWideAndBackKeepsEveryCharacter)
{
    for (const std::u16string& text : texts) {
        EXPECT_EQ(to_ustring(to_wstring(text)), text);
    }
    // Wide strings hold one code point per character, also beyond the basic plane.
    EXPECT_EQ(to_wstring(u"\U0001F600"), std::wstring(1, static_cast<wchar_t>(0x1F600)));
}

// Replaced by U+FFFD (or refused with an exception), never dropped: a dropped byte can join
// two words or hide that a value was damaged on its way.
template <class Converted>
void expectReplacedNotDropped(const Converted& convert, const std::u16string& validParts)
{
    std::u16string converted;
    try {
        converted = convert();
    } catch (const std::exception&) {
        return;
    }
    std::u16string withoutReplacements;
    for (const char16_t unit : converted) {
        if (unit != u'\uFFFD') {
            withoutReplacements += unit;
        }
    }
    EXPECT_NE(converted.find(u'\uFFFD'), std::u16string::npos) << "an invalid sequence vanished without a trace";
    EXPECT_EQ(withoutReplacements, validParts);
}

TEST(Text, AnInvalidSequenceIsReplacedOrRefusedNeverDroppedSilently)
{
    struct Narrow {
        const char* name;
        std::string text;
        std::u16string validParts;
    };
    for (const Narrow& c : std::vector<Narrow>{{"a stray byte",
                                                "a\xff"
                                                "b",
                                                u"ab"},
                                               {"a truncated sequence", "b\xc3", u"b"},
                                               {"an encoded surrogate", "\xed\xa0\x80x", u"x"},
                                               {"an overlong form", "\xc0\xaf!", u"!"}}) {
        SCOPED_TRACE(c.name);
        expectReplacedNotDropped([&] { return to_ustring(c.text); }, c.validParts);
    }
    const std::u16string unpaired{u'a', static_cast<char16_t>(0xD800), u'b'};
    expectReplacedNotDropped([&] { return to_ustring(to_string(unpaired)); }, u"ab");
    expectReplacedNotDropped([&] { return to_ustring(to_wstring(unpaired)); }, u"ab");
    expectReplacedNotDropped(
        [&] {
            return to_ustring(std::wstring{L'a', static_cast<wchar_t>(0x110000), L'b'});
        },
        u"ab");
}

TEST(Text, TheGlobalLocaleHasANameThatStaysTheSame)
{
    const auto& locale = fl::i18n::KrLocale::global();
    const std::string name = locale.getLocaleName(0);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(fl::i18n::KrLocale::global().getLocaleName(0), name);
}

}  // namespace
}  // namespace krprax::conformance
