// SPDX-License-Identifier: MIT
// Seeded fault: only the upper-case proxy variables are read, so a proxy named in
// https_proxy (the name curl reads first) is ignored and requests go direct.
#include "realSymbol.hpp"

#include <krprax/host/webproxy.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

std::vector<webproxy::ProxyInfo> webproxy::DefaultSystemProxies::getProxiesForUrl(const std::wstring& url) const
{
    using Get = std::vector<ProxyInfo> (*)(const DefaultSystemProxies*, const std::wstring&);
    static const auto real = krprax::conformance::faults::realSymbol<Get>(
        "_ZNK8webproxy20DefaultSystemProxies16getProxiesForUrlERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE");
    std::vector<std::pair<const char*, std::string>> hidden;
    for (const char* name : {"https_proxy", "http_proxy", "all_proxy", "no_proxy"}) {
        if (const char* value = std::getenv(name)) {
            hidden.emplace_back(name, value);
            ::unsetenv(name);
        }
    }
    std::vector<ProxyInfo> answer = real(this, url);
    for (const auto& [name, value] : hidden) {
        ::setenv(name, value.c_str(), 1);
    }
    return answer;
}
