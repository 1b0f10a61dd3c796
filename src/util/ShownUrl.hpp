// SPDX-License-Identifier: MIT
// A URL as a log record may show it: without the user information of its authority
// ("user:password@"), which may hold a password.
#pragma once

#include <ostream>
#include <string>

namespace prax::util {

// Written only when streamed, so a record whose level is off costs nothing.
struct ShownUrl {
    const std::string& url;
};

std::ostream& operator<<(std::ostream& out, const ShownUrl& shown);

}  // namespace prax::util
