// SPDX-License-Identifier: MIT
#include "util/InlineText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Text = prax::util::InlineText<16>;

TEST(InlineText, KeepsEveryTextWhole)
{
    // Around the inline capacity, and bytes a C string would cut or a signed char mangle.
    const std::string texts[] = {
        "",
        "a",
        std::string(15, 'x'),
        std::string(16, 'y'),
        std::string(17, 'z'),
        std::string("nul\0inside", 10),
        "\xc3\xa9\xff\x80 toolbox/+pkg/f.m",
        std::string(1 << 20, 'p'),
    };
    for (const std::string& text : texts) {
        const Text kept(text);
        EXPECT_EQ(kept.view(), text) << "size " << text.size();
    }
}

}  // namespace
