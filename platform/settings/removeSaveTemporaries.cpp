// SPDX-License-Identifier: MIT
#include "platform/settings/removeSaveTemporaries.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krprax::platform {
namespace {

constexpr char marker[] = ".save-";

struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
};
constexpr std::size_t randomLength = 6;

bool isSaveTemporary(const std::string& name, const std::string& settingsName)
{
    const std::string prefix = settingsName + marker;
    if (name.size() != prefix.size() + randomLength || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

}  // namespace

std::string saveTemporaryTemplate(const std::string& file)
{
    return file + marker + std::string(randomLength, 'X');
}

void removeSaveTemporaries(const std::string& file) noexcept
{
    try {
        const std::filesystem::path path(file);
        const std::string settingsName = path.filename().string();
        const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
        const std::unique_ptr<DIR, CloseListing> listing(::opendir(folder.c_str()));
        if (!listing || settingsName.empty()) {
            return;
        }
        // Names are looked at relative to the folder's descriptor, so a folder renamed
        // meanwhile sends no removal elsewhere.
        const int folderDescriptor = ::dirfd(listing.get());
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string name = entry->d_name;
            struct stat status {};
            if (isSaveTemporary(name, settingsName) &&
                ::fstatat(folderDescriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode)) {
                // unlinkat removes a name, never what a link (put there meanwhile) points to.
                ::unlinkat(folderDescriptor, name.c_str(), 0);
            }
        }
    } catch (...) {
        // Out of memory for a name: the copies stay until the next time.
    }
}

}  // namespace krprax::platform
