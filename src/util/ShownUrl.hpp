// SPDX-License-Identifier: MIT
// A URL as a log record may show it: as the HTTP client's parser reads it, without user,
// password, query or fragment (krprax::shared::redactedUrl).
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
