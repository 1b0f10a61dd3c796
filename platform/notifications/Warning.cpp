// SPDX-License-Identifier: MIT
#include "host/notifications.hpp"

namespace builtins {

Warning::Warning(std::string identifier, std::u16string message, bool wasDisabled)
    : identifier_(std::move(identifier)), message_(std::move(message)), wasDisabled_(wasDisabled)
{
}

}  // namespace builtins
