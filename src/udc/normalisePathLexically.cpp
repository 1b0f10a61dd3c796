// SPDX-License-Identifier: MIT
#include "udc/normalisePathLexically.hpp"

#include <filesystem>

namespace prax::detail {

namespace {

// Most paths have nothing to resolve; they are left as they are, without allocating.
bool needsNormalising(const std::string& path)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::size_t length = end - start;
        const bool dots = (length == 1 || length == 2) && path.compare(start, length, "..", length) == 0;
        const bool repeatedSlash = length == 0 && end < path.size() && start > 0;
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

void normalisePathLexically(std::string& path)
{
    if (needsNormalising(path)) {
        path = std::filesystem::path(path).lexically_normal().generic_string();
    }
}

}  // namespace prax::detail
