// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace krprax::collector {

// The web view's page (web/index.html with its script and style), compiled into the
// program so that it needs no file and no download at run time.
std::string_view webPage();

}  // namespace krprax::collector
