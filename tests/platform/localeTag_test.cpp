// SPDX-License-Identifier: MIT
#include "platform/i18n/localeTag.hpp"

#include <krprax/host/i18n.hpp>
#include <krprax/platform/control.hpp>

#include <gtest/gtest.h>

namespace {

// Checks how a language tag is derived from three locale variables, given as arguments so that the
// process environment plays no part, and that a name set explicitly becomes the global locale's
// name. A null pointer stands for an unset variable.
struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::string tag;
};

TEST(LocaleTagTest, FirstSetVariableDecidesAndCOrPosixOrNothingMeansEnUs)
{
    // Empty counts as unset, but "C" is a set value: it ends the search with en-US although lang
    // names German. Encoding and modifier suffixes are dropped.
    const std::vector<LocaleCase> cases{
        {nullptr, nullptr, nullptr, "en-US"},
        {"", "", "", "en-US"},
        {nullptr, nullptr, "de_DE.UTF-8", "de-DE"},
        {nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", "fr-CA"},
        {"ja_JP.eucJP", "fr_CA.UTF-8", "de_DE.UTF-8", "ja-JP"},
        {"", "fr_CA", "de_DE", "fr-CA"},
        {"C", nullptr, "de_DE.UTF-8", "en-US"},
        {"POSIX", nullptr, nullptr, "en-US"},
        {"C.UTF-8", nullptr, nullptr, "en-US"},
        {nullptr, nullptr, "sr_RS@latin", "sr-RS"},
        {nullptr, nullptr, "es", "es"},
        {nullptr, nullptr, "/etc/evil<locale>", "en-US"},
        {nullptr, nullptr, "_", "en-US"},
    };
    for (const LocaleCase& expected : cases) {
        // Null is printed as "-", since streaming a null char pointer is undefined.
        EXPECT_EQ(krprax::platform::localeTag(expected.lcAll, expected.lcMessages, expected.lang), expected.tag)
            << (expected.lcAll ? expected.lcAll : "-") << " / " << (expected.lcMessages ? expected.lcMessages : "-")
            << " / " << (expected.lang ? expected.lang : "-");
    }
}

TEST(LocaleTagTest, NameSetBeforeFirstUseIsTheGlobalLocale)
{
    krprax::platform::setLocaleName("pt-BR");
    EXPECT_EQ(fl::i18n::KrLocale::global().getLocaleName(0), "pt-BR");
}

}  // namespace
