// SPDX-License-Identifier: MIT
#include "udc/normalisePathLexically.hpp"

#include <filesystem>
#include <utility>

namespace prax::detail {

namespace {

// Two leading separators (and only two) open a network path, "//server/share": the second
// one names a host, not an empty segment.
bool isNetworkPath(const std::string& path)
{
    return path.size() > 2 && path[0] == '/' && path[1] == '/' && path[2] != '/';
}

// Most paths have nothing to resolve; they are left as they are, without allocating.
bool needsNormalising(const std::string& path)
{
    const std::size_t rootSlashes = isNetworkPath(path) ? 2 : 1;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::size_t length = end - start;
        const bool dots = (length == 1 || length == 2) && path.compare(start, length, "..", length) == 0;
        const bool repeatedSlash = length == 0 && end < path.size() && start >= rootSlashes;
        if (dots || repeatedSlash) {
            return true;
        }
        if (end == path.size()) {
            return false;
        }
        start = end + 1;
    }
}

}  // namespace

bool normalisePathLexically(std::string& path)
{
    if (!needsNormalising(path)) {
        return false;
    }
    std::string normal = isNetworkPath(path)
                             ? "/" + std::filesystem::path(path.substr(1)).lexically_normal().generic_string()
                             : std::filesystem::path(path).lexically_normal().generic_string();
    if (normal == path) {
        return false;  // ".", or a network path's own slashes
    }
    path = std::move(normal);
    return true;
}

}  // namespace prax::detail
