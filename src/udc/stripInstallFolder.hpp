// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace prax::detail {
// Takes the install folder, and the slash after it, off a normalised function path that lies
// inside it; the folder is normalised the same way first, so "/opt/x/../app" and "/opt/app"
// are one folder. True when what is left is nothing, "." or the install folder itself.
bool stripInstallFolder(std::string& path, std::string installFolder);
}  // namespace prax::detail
