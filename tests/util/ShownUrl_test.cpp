// SPDX-License-Identifier: MIT
#include "util/ShownUrl.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

namespace {

TEST(ShownUrl, LeavesOutTheUserInformationOfTheAuthorityOnly)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://user:pw@host:8443/udc?x=1#f", "https://host:8443/udc?x=1#f"},
        {"https://user@[::1]:80", "https://[::1]:80"},
        {"https://a@b:c@host/x", "https://host/x"},
        {"user:pw@host/x", "host/x"},
        {"https://host/p@th", "https://host/p@th"},
        {"https://host?to=a@b", "https://host?to=a@b"},
        {"https://host#a@b", "https://host#a@b"},
        {"/path@x", "/path@x"},
        {"https://@host", "https://host"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) {
        std::ostringstream out;
        out << prax::util::ShownUrl{url};
        EXPECT_EQ(out.str(), shown) << url;
    }
}

}  // namespace
