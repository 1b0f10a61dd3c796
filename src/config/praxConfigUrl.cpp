// SPDX-License-Identifier: MIT
#include "config/praxConfigUrl.hpp"

#include "krprax_build_config.hpp"

#include <cstdlib>

namespace prax::detail {

// Builds the address of the configuration request from its base and a fixed path.
std::string praxConfigUrl()
{
    const char* const overrideUrl = std::getenv("KR_WS_PRAX_OVERRIDE");
    // A variable that is set but empty still replaces the built-in base.
    return std::string(overrideUrl != nullptr ? overrideUrl : krprax::build::praxBaseUrl) + "/kavlor/prax";
}

}  // namespace prax::detail
