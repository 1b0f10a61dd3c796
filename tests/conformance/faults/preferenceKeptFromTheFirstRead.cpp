// SPDX-License-Identifier: MIT
// Seeded fault: a preference is read from the store once and its first value kept.
#include "realSymbol.hpp"

#include <krprax/host/preferences.hpp>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

char* svGetPref(const char* name)
{
    static const auto real = krprax::conformance::faults::realSymbol<char* (*)(const char*)>("_Z9svGetPrefPKc");
    static std::mutex mutex;
    static std::map<std::string, std::optional<std::string>> kept;
    const std::lock_guard lock(mutex);
    auto found = kept.find(name);
    if (found == kept.end()) {
        char* value = real(name);
        found = kept.emplace(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt).first;
        std::free(value);
    }
    return found->second ? ::strdup(found->second->c_str()) : nullptr;
}
