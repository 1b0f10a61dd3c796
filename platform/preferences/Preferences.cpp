// SPDX-License-Identifier: MIT
// Host preferences and run mode, as the host program or a test set them.
#include <krprax/host/preferences.hpp>

#include <krprax/platform/control.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace krprax::platform {
namespace {

struct PreferenceStore {
    std::mutex mutex;
    std::map<std::string, std::string> values;
};

PreferenceStore& preferenceStore()
{
    // Never destroyed: the worker asks for the opt-in choice, also while the process exits.
    static auto* const store = new PreferenceStore();
    return *store;
}

std::atomic<bool> standaloneMode{false};

}  // namespace

void setPreference(const std::string& name, const std::string& value)
{
    PreferenceStore& store = preferenceStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.values[name] = value;
}

void clearPreference(const std::string& name)
{
    PreferenceStore& store = preferenceStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.values.erase(name);
}

void clearPreferences()
{
    PreferenceStore& store = preferenceStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.values.clear();
}

void setStandaloneMode(bool standalone)
{
    standaloneMode.store(standalone);
}

}  // namespace krprax::platform

char* svGetPref(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    krprax::platform::PreferenceStore& store = krprax::platform::preferenceStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    const auto found = store.values.find(name);
    if (found == store.values.end()) {
        return nullptr;
    }
    const std::string& value = found->second;
    char* copy = static_cast<char*>(std::malloc(value.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, value.c_str(), value.size() + 1);
    }
    return copy;
}

bool svIsStandaloneMode()
{
    return krprax::platform::standaloneMode.load();
}
