// SPDX-License-Identifier: MIT
#include "proxy/proxyTextToWide.hpp"

#include <krprax/host/i18n.hpp>

#include <stdexcept>

namespace prax::detail {

// Converts in two steps, through the host's Unicode string type; a standard exception from either
// becomes a std::runtime_error without the original message.
std::wstring proxyTextToWide(const std::string& text, const char* settingName)
{
    try {
        return fl::i18n::to_wstring(fl::i18n::to_ustring(text));
    } catch (const std::exception&) {
        throw std::runtime_error(std::string("proxy setting ") + settingName + " is not valid text");
    }
}

}  // namespace prax::detail
