// SPDX-License-Identifier: MIT
#pragma once

#include "proxy/StoredProxyType.hpp"

namespace prax::detail {

// The proxy of the host's web preferences, used only when HTMLUseProxy is "Btrue" (any case).
class PreferencesProxyType : public StoredProxyType {
public:
    PreferencesProxyType();
};

}  // namespace prax::detail
