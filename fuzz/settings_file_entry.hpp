// SPDX-License-Identifier: MIT
// Any settings file: refused with an exception that leaves the store as it was, or loaded;
// a loaded file saves, and what it saves loads back to the very same settings. Never a
// crash or a stack overflow.
#pragma once

#include <krprax/host/settings.hpp>
#include <krprax/platform/control.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace krprax::fuzz {

namespace detail {

// Memory-backed when the machine has /dev/shm: every run writes three files. Removed when
// the program ends.
struct SettingsFuzzFolder {
    SettingsFuzzFolder()
    {
        const std::filesystem::path shm = "/dev/shm";
        path = (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
               ("krprax-settings-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~SettingsFuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

inline const std::filesystem::path& settingsFuzzFolder()
{
    static const SettingsFuzzFolder folder;
    return folder.path;
}

inline std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

[[noreturn]] inline void fault(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "settings file fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace detail

inline int settingsFileEntry(const std::uint8_t* data, std::size_t size)
{
    namespace platform = krprax::platform;
    const auto& folder = detail::settingsFuzzFolder();
    const auto input = folder / "input.xml";
    const auto first = folder / "first.xml";
    const auto second = folder / "second.xml";
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const auto root = settings::core::Settings::getSettingsRoot(settings::core::BlessedContextID);
    platform::resetSettings();
    try {
        platform::loadSettings(input.string());
    } catch (const std::runtime_error&) {
        if (!root->keys().empty() || !root->childNames().empty()) {
            detail::fault("a refused file changed the store", "");
        }
        return 0;
    }
    try {
        platform::saveSettings(first.string());
        platform::loadSettings(first.string());
        platform::saveSettings(second.string());
    } catch (const std::runtime_error& error) {
        detail::fault("a loaded file does not save and load again", error.what());
    }
    if (detail::fileText(first) != detail::fileText(second)) {
        detail::fault("the settings changed on their way through a file", detail::fileText(first));
    }
    platform::resetSettings();
    return 0;
}

}  // namespace krprax::fuzz
