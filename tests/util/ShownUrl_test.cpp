// SPDX-License-Identifier: MIT
#include "util/ShownUrl.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

namespace {

// As curl reads each spelling: what it would use is shown without user, password, login
// options, query and fragment; what it would not use shows no more than scheme and host.
TEST(ShownUrl, ShowsWhereCurlWouldGoAndNothingThatMayBeSecret)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://user:pw@host:8443/udc?x=1#f", "https://host:8443/udc"},
        {"https://user@[::1]:80", "https://[::1]:80/"},
        {"HTTPS://u:pw@host/udc/service/v1", "https://host/udc/service/v1"},
        // Normalised by curl to "https://u:pw@host/x" and used so.
        {"https:/u:pw@host/x", "https://host/x"},
        {"https:///u:pw@host/x", "https://host/x"},
        // No "//": curl guesses http and takes "https" for the user, "u:pw" for the password.
        {"https:u:pw@host/x", "http://host/x"},
        {"user:pw@host/x", "http://host/x"},
        {"https://;options@host", "https://host/"},
        {"https://u:p%40w@host", "https://host/"},
        {"https://host/p@th", "https://host/p@th"},
        {"https://host?to=a@b", "https://host/"},
        {"https://host#a@b", "https://host/"},
        // Passwords that end the authority early: curl refuses these.
        {"https://u:p/w@host/udc", "https://host"},
        {"https://u:p#w@host/udc", "https://host"},
        {"https://u:p?w@host/udc", "https://host"},
        {"https://a@b:c@host/x", "https://host"},
        {"https://u:p@w@host/x", "https://host"},
        {"http://[::1", "http://[::1"},
        {"http://host:999999/x", "http://host:999999"},
        {"https://u:pw@bad host/", "https://"},
        {"", "(unusable URL)"},
    };
    for (const auto& [url, shown] : cases) {
        std::ostringstream out;
        out << prax::util::ShownUrl{url};
        EXPECT_EQ(out.str(), shown) << url;
    }
}

}  // namespace
