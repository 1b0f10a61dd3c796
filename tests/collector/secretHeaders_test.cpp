// SPDX-License-Identifier: MIT
#include "collector/records/secretHeaders.hpp"

#include <gtest/gtest.h>

namespace krprax::collector {
namespace {

TEST(SecretHeaders, AFingerprintIsTheTaggedLowercaseSha256AndEmptyStaysEmpty)
{
    // Expected values are the tag sha256: and 64 lowercase hex digits. The second text is built
    // with an explicit length of 3, because a plain literal would end at its NUL and hash the
    // letter a alone.
    const struct {
        std::string text, fingerprint;
    } cases[] = {
        {"abc", "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string("a\0b", 3), "sha256:59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
        {"", ""},
    };
    for (const auto& [text, fingerprint] : cases)
        EXPECT_EQ(secretFingerprint(text), fingerprint) << text.size() << " bytes";
}

TEST(SecretHeaders, OnlyTheKeyIsFingerprintedAndTheViewMasksIt)
{
    std::map<std::string, std::string> headers{{"x-kr-authentication", "abc"}, {"content-type", "application/xml"}};
    // Changes the map in place, so the comparison below covers the untouched content type as well.
    fingerprintSecretHeaders(headers);
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"x-kr-authentication", secretFingerprint("abc")},
                                                           {"content-type", "application/xml"}}));
    // The view hides even the fingerprint; at throws if masking dropped the header instead of
    // replacing its value.
    EXPECT_EQ(maskSecretHeaders(headers).at("x-kr-authentication"), "********");

    std::map<std::string, std::string> keyless{{"accept", "*/*"}};
    fingerprintSecretHeaders(keyless);
    EXPECT_EQ(keyless, (std::map<std::string, std::string>{{"accept", "*/*"}})) << "no key is made up";
}

}  // namespace
}  // namespace krprax::collector
