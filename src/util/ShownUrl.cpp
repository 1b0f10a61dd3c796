// SPDX-License-Identifier: MIT
#include "util/ShownUrl.hpp"

#include <cctype>
#include <string_view>

namespace prax::util {

namespace {

constexpr std::size_t none = std::string_view::npos;

// After "scheme:" and the slashes that follow it ("https://", "https:/", "https:///"); 0
// for a URL without one, whose authority then starts at once ("user:pw@host/x").
std::size_t authorityBegin(std::string_view url)
{
    if (url.empty() || std::isalpha(static_cast<unsigned char>(url[0])) == 0) {
        return 0;
    }
    std::size_t colon = 1;
    while (colon < url.size() && (std::isalnum(static_cast<unsigned char>(url[colon])) != 0 || url[colon] == '+' ||
                                  url[colon] == '-' || url[colon] == '.')) {
        ++colon;
    }
    if (url.substr(colon, 2) != ":/") {
        return 0;
    }
    const std::size_t afterSlashes = url.find_first_not_of('/', colon + 1);
    return afterSlashes == none ? url.size() : afterSlashes;
}

// A colon that is no part of a bracketed IPv6 address: a port, or a password's start.
bool hasColonOutsideBrackets(std::string_view authority)
{
    const std::size_t closing = authority.rfind(']');
    return authority.find(':', closing == none ? 0 : closing) != none;
}

// Where the user information ends: at the authority's last "@". An authority with a colon
// and no "@" may be a user and the start of a password that holds "/", "?" or "#" and so
// ended the authority early ("https://u:p/w@host"): its user information then ends at the
// last "@" of all. That cuts a path or query holding an "@" after a port too; a password
// shown would be worse.
std::size_t userInformationEnd(std::string_view rest)
{
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != none) {
        return at + 1;
    }
    if (hasColonOutsideBrackets(authority)) {
        if (const std::size_t at = rest.rfind('@'); at != none) {
            return at + 1;
        }
    }
    return 0;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ShownUrl& shown)
{
    const std::string_view url = shown.url;
    const std::size_t begin = authorityBegin(url);
    std::string_view rest = url.substr(begin);
    rest.remove_prefix(userInformationEnd(rest));
    return out << url.substr(0, begin) << rest.substr(0, rest.find_first_of("?#"));
}

}  // namespace prax::util
