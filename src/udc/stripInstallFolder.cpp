// SPDX-License-Identifier: MIT
#include "udc/stripInstallFolder.hpp"

#include "udc/normalisePathLexically.hpp"

#include <algorithm>

namespace prax::detail {

bool stripInstallFolder(std::string& path, std::string installFolder)
{
    std::replace(installFolder.begin(), installFolder.end(), '\\', '/');
    normalisePathLexically(installFolder);
    // "/opt/app/toolbox/.." normalises to "/opt/app/": one slash ends the prefix either way.
    if (installFolder.empty() || installFolder.back() != '/') {
        installFolder += '/';
    }
    if (path.compare(0, installFolder.size(), installFolder) == 0) {
        path.erase(0, installFolder.size());
    }
    const bool isInstallFolder =
        path.size() + 1 == installFolder.size() && installFolder.compare(0, path.size(), path) == 0;
    return path.empty() || path == "." || isInstallFolder;
}

}  // namespace prax::detail
