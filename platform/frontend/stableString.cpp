// SPDX-License-Identifier: MIT
#include "platform/frontend/stableString.hpp"

#include <mutex>
#include <set>

namespace krprax::platform {

const std::string& stableString(const std::string& text)
{
    static std::mutex mutex;
    // Never destroyed: references may be held by code running during exit.
    static std::set<std::string>* const texts = new std::set<std::string>();
    std::lock_guard<std::mutex> lock(mutex);
    return *texts->insert(text).first;
}

}  // namespace krprax::platform
