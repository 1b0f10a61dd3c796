// SPDX-License-Identifier: MIT
// A URL as a log record may show it: as it was given, without its user information (user,
// password, login options) and without its query and fragment, which may carry a token.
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
