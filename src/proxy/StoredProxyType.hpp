// SPDX-License-Identifier: MIT
#pragma once

#include "host/webproxy.hpp"

#include <string>

namespace prax::detail {

// A proxy source whose values are read once, when it is made, and never change.
class StoredProxyType : public webproxy::ProxyTypeIntf {
public:
    webproxy::ProxyInfo getProxyInfo() const override;
    bool hasProxy() const override;

protected:
    StoredProxyType() = default;

    std::wstring host;
    int port = 0;
    std::wstring username;
    std::wstring password;
};

}  // namespace prax::detail
