// SPDX-License-Identifier: MIT
#pragma once

#include <krprax/host/settings.hpp>

#include <string>

namespace prax::detail {

// The key's UTF-16 value as UTF-8; a value of another type raises the store's read error.
std::string readStringSetting(const settings::core::Settings& node, const std::string& key);

}  // namespace prax::detail
