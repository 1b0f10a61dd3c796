// SPDX-License-Identifier: MIT
#include "platform/i18n/localeTag.hpp"

#include <algorithm>
#include <cctype>

namespace krprax::platform {
namespace {

const char* const fallbackTag = "en-US";

bool isSet(const char* value)
{
    return value != nullptr && *value != '\0';
}

// "ll_CC.codeset@modifier": the codeset and the modifier do not belong in the tag.
std::string tagOf(const std::string& posixName)
{
    std::string tag = posixName.substr(0, posixName.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") {
        return fallbackTag;
    }
    std::replace(tag.begin(), tag.end(), '_', '-');
    const bool wellFormed = std::isalpha(static_cast<unsigned char>(tag.front())) && tag.back() != '-' &&
                            std::all_of(tag.begin(), tag.end(),
                                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
    return wellFormed ? tag : fallbackTag;
}

}  // namespace

std::string localeTag(const char* lcAll, const char* lcMessages, const char* lang)
{
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (isSet(value)) {
            return tagOf(value);
        }
    }
    return fallbackTag;
}

}  // namespace krprax::platform
