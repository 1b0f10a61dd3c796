// SPDX-License-Identifier: MIT
#include "util/unpack.hpp"

#include "support/packText.hpp"

#include <boost/iostreams/filter/zlib.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace {

using krprax::test::base64Encode;
using krprax::test::packText;
using krprax::test::zlibCompress;

constexpr std::size_t generousBound = std::size_t{1} << 24;

std::string unpackString(const std::string& packed, std::size_t maxBytes = generousBound)
{
    std::istringstream in(packed);
    std::ostringstream out;
    prax::util::unpack(in, out, maxBytes);
    return out.str();
}

const std::string whitelistText = "toolbox/matlab/*.m\n# shipped functions\ntoolbox/signal/+pkg/*.m\n";

TEST(Unpack, GivesBackTheTextZlibPacked)
{
    for (const std::string& text : {std::string("a"), whitelistText, std::string(5000, 'x') + "\n\xc3\xa9\n"}) {
        EXPECT_EQ(unpackString(packText(text)), text);
    }
}

TEST(Unpack, UrlSafeAlphabetUnpacksLikeTheStandardOne)
{
    // Enough varied bytes that the standard form uses both "+" and "/".
    std::string text;
    for (int i = 0; i < 4000; ++i) {
        text += std::to_string(i * 7919 % 1000) + "/toolbox/" + char('a' + i % 26) + ".m\n";
    }
    const std::string standard = packText(text);
    ASSERT_NE(standard.find('+'), std::string::npos);
    ASSERT_NE(standard.find('/'), std::string::npos);
    std::string urlSafe = standard;
    std::replace(urlSafe.begin(), urlSafe.end(), '+', '-');
    std::replace(urlSafe.begin(), urlSafe.end(), '/', '_');
    EXPECT_EQ(unpackString(urlSafe), text);
}

TEST(Unpack, TextWithACharacterMissingIsBadlyFormatted)
{
    std::string packed = packText(whitelistText);
    packed.erase(packed.size() / 2, 1);
    try {
        unpackString(packed);
        FAIL() << "no error for a text whose length is not a multiple of four";
    } catch (const std::range_error& error) {
        EXPECT_STREQ(error.what(), "badly formatted base64 input");
    }
}

// Packed text is one unbroken string: a line break or a blank is a character without a value,
// so text broken into lines does not unpack to the text it was made from.
TEST(Unpack, TextBrokenIntoLinesDoesNotUnpack)
{
    const std::string text = whitelistText + whitelistText + whitelistText;
    const std::string packed = packText(text);
    ASSERT_GT(packed.size(), 76u);
    const struct {
        const char* name;
        const char* lineEnd;
        const char* indent;
    } layouts[] = {
        {"line feeds", "\n", ""},
        {"carriage returns and line feeds", "\r\n", ""},
        {"indented lines", "\n", "\t    "},
        {"blanks at line ends", " \n", ""},
    };
    for (const auto& layout : layouts) {
        std::string broken;
        for (std::size_t at = 0; at < packed.size(); at += 76) {
            broken += packed.substr(at, 76) + layout.lineEnd + layout.indent;
        }
        try {
            EXPECT_NE(unpackString(broken), text) << layout.name;
        } catch (const std::exception&) {
            // badly formatted base64, or bytes zlib rejects
        }
    }
}

TEST(Unpack, StopsAsSoonAsTheOutputPassesItsBound)
{
    const std::size_t bound = 1 << 20;
    for (const std::size_t size : {std::size_t{0}, bound - 1, bound}) {
        EXPECT_EQ(unpackString(packText(std::string(size, 'x')), bound).size(), size);
    }
    EXPECT_THROW(unpackString(packText(std::string(bound + 1, 'x')), bound), std::length_error);

    // 64 MiB of line feeds pack into about 65 KB. Refused after the first MiB, so little of
    // the packed text has been read: the rest is never inflated.
    const std::string bomb = packText(std::string(std::size_t{64} << 20, '\n'));
    std::istringstream in(bomb);
    std::ostringstream out;
    EXPECT_THROW(prax::util::unpack(in, out, bound), std::length_error);
    EXPECT_LE(out.str().size(), bound);
    in.clear();
    EXPECT_LT(static_cast<std::size_t>(in.tellg()), bomb.size() / 4) << "of " << bomb.size() << " packed bytes";
}

TEST(Unpack, EmptyInputGivesEmptyOutput)
{
    EXPECT_EQ(unpackString(""), "");
}

// A cut stream must not pass: a whitelist cut inside its last pattern ("toolbox/a/*.m"
// into "toolbox/a/*") would admit names it never allowed.
TEST(Unpack, CorruptOrTruncatedCompressedDataRaisesTheDecompressorsError)
{
    const std::string compressed = zlibCompress("toolbox/b/*.m\ntoolbox/a/*.m\n");
    std::string flipped = compressed;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x5A);
    std::string badChecksum = compressed;
    badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
    const struct {
        const char* name;
        std::string packed;
    } cases[] = {
        {"corrupt deflate data", base64Encode(flipped)},
        {"wrong checksum", base64Encode(badChecksum)},
        {"raw deflate instead of zlib", base64Encode(compressed.substr(2))},
        {"characters outside the alphabet", "\xff\x80{{~~~~"},
        {"header only", base64Encode(compressed.substr(0, 2))},
        {"cut inside the data", base64Encode(compressed.substr(0, compressed.size() / 2))},
        {"checksum missing", base64Encode(compressed.substr(0, compressed.size() - 4))},
        {"last byte missing", base64Encode(compressed.substr(0, compressed.size() - 1))},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(unpackString(c.packed), boost::iostreams::zlib_error) << c.name;
    }
}

}  // namespace
