// SPDX-License-Identifier: MIT
#pragma once

#include <krprax/host/webproxy.hpp>

#include <string>

namespace prax::detail {

// A proxy source whose values are read once, when it is made, and never change.
class StoredProxyType : public webproxy::ProxyTypeIntf {
public:
    // Throws std::runtime_error naming the port's setting when the source names a proxy and
    // the port written there is not one from 1 to 65535: the request then fails, as through
    // a refused proxy, instead of going to a port nobody chose (the low 16 bits, or curl's
    // default for 0).
    webproxy::ProxyInfo getProxyInfo() const override;
    bool hasProxy() const override;

protected:
    StoredProxyType() = default;

    // The port from the text of the setting `settingName` (a name with static storage).
    void setPort(const std::string& text, const char* settingName);

    std::wstring host;
    int port = 0;
    std::wstring username;
    std::wstring password;

private:
    const char* refusedPortSetting = nullptr;  // the setting whose text is no port; none: null
};

}  // namespace prax::detail
