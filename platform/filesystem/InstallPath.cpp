// SPDX-License-Identifier: MIT
// The installation folder: set by the host, else the folder above the running program's
// folder (a program in <install>/bin belongs to <install>).
#include <krprax/host/filesystem.hpp>
#include <krprax/host/i18n.hpp>

#include <krprax/platform/control.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace krprax::platform {
namespace {

std::mutex installPathMutex;
// Never destroyed: the worker reads the install path for every function-usage notice,
// also while the process exits.
std::optional<std::u16string>& chosenInstallPath = *new std::optional<std::u16string>();

std::u16string defaultInstallPath()
{
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::filesystem::path folder = error ? std::filesystem::current_path(error) : program.parent_path().parent_path();
    if (folder.empty()) {
        folder = "/";
    }
    return fl::i18n::to_ustring(folder.string());
}

}  // namespace

void setInstallPath(const std::u16string& path)
{
    std::lock_guard<std::mutex> lock(installPathMutex);
    std::u16string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == u'/') {
        trimmed.pop_back();
    }
    chosenInstallPath = trimmed;
}

}  // namespace krprax::platform

namespace fl::filesystem {

std::u16string get_install_path()
{
    std::lock_guard<std::mutex> lock(krprax::platform::installPathMutex);
    if (!krprax::platform::chosenInstallPath) {
        krprax::platform::chosenInstallPath = krprax::platform::defaultInstallPath();
    }
    return *krprax::platform::chosenInstallPath;
}

}  // namespace fl::filesystem
