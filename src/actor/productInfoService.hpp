// SPDX-License-Identifier: MIT
#pragma once

#include <krprax/host/frontend.hpp>

namespace prax::detail {

// The host's product facts: asked for at the first use in the process, on whichever thread
// that is, and kept; a failed first attempt is asked again at the next use.
const ProductInfoService& productInfoService();

}  // namespace prax::detail
