// SPDX-License-Identifier: MIT
#include "util/ShownUrl.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

namespace {

// Each spelling as it was given, less its user information (up to the last "@" before the
// path, or of all where a password may have ended the authority early), its query and its
// fragment: never a password, whether the HTTP client would use the URL, read it otherwise
// than it looks, or refuse it.
TEST(ShownUrl, ShowsTheUrlAsGivenWithoutWhatMayBeSecret)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"https://127.0.0.1:9", "https://127.0.0.1:9"},
        {"https://user:pw@host:8443/udc?x=1#f", "https://host:8443/udc"},
        {"https://user@[::1]:80", "https://[::1]:80"},
        {"HTTPS://u:pw@host/udc/service/v1", "HTTPS://host/udc/service/v1"},
        {"https:/u:pw@host/x", "https:/host/x"},
        {"https:///u:pw@host/x", "https:///host/x"},
        // No "//": the whole "https:u:pw" is user information.
        {"https:u:pw@host/x", "host/x"},
        {"user:pw@host/x", "host/x"},
        {"https://;options@host", "https://host"},
        {"https://u:p%40w@host", "https://host"},
        {"https://host/p@th", "https://host/p@th"},
        {"https://host?to=a@b", "https://host"},
        {"https://host#a@b", "https://host"},
        // Passwords that end the authority early.
        {"https://u:p/w@host/udc", "https://host/udc"},
        {"https://u:p#w@host/udc", "https://host/udc"},
        {"https://u:p?w@host/udc", "https://host/udc"},
        {"https://u:12/34@host/udc", "https://host/udc"},
        {"https://a@b:c@host/x", "https://host/x"},
        {"https://u:p@w@host/x", "https://host/x"},
        {"http://[::1", "http://[::1"},
        {"http://[::1]/p@th", "http://[::1]/p@th"},
        {"http://host:999999/x", "http://host:999999/x"},
        {"https://u:pw@bad host/", "https://bad host/"},
        {"", ""},
    };
    for (const auto& [url, shown] : cases) {
        std::ostringstream out;
        out << prax::util::ShownUrl{url};
        EXPECT_EQ(out.str(), shown) << url;
    }
}

}  // namespace
