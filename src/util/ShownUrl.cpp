// SPDX-License-Identifier: MIT
#include "util/ShownUrl.hpp"

#include <algorithm>
#include <string_view>

namespace prax::util {

// The authority runs from after "scheme://" (or from the start, as curl guesses a scheme)
// to the first "/", "?" or "#"; its user information ends at its last "@".
std::ostream& operator<<(std::ostream& out, const ShownUrl& shown)
{
    const std::string_view url = shown.url;
    const std::size_t schemeEnd = url.find("://");
    const std::size_t authority = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
    const std::size_t at = url.substr(authority, authorityEnd - authority).rfind('@');
    if (at == std::string_view::npos) {
        return out << url;
    }
    return out << url.substr(0, authority) << url.substr(authority + at + 1);
}

}  // namespace prax::util
