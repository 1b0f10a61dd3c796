// SPDX-License-Identifier: MIT
// Host proxy library: proxy records, sources and the provider that chooses among them.
// The library relies on it for the proxy each request to the collection service must go
// through, so that it reaches the service the way the host's own requests do.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace webproxy {

class ProxyInfo {
public:
    ProxyInfo() = default;
    ProxyInfo(std::wstring host, int port, std::wstring username, std::wstring password);
    const std::wstring& getHost() const { return host_; }
    int getPort() const { return port_; }
    const std::wstring& getUsername() const { return username_; }
    const std::wstring& getPassword() const { return password_; }

private:
    std::wstring host_;
    int port_ = 0;
    std::wstring username_;
    std::wstring password_;
};

class ProxyTypeIntf {
public:
    virtual ~ProxyTypeIntf() = default;
    virtual ProxyInfo getProxyInfo() const = 0;
    virtual bool hasProxy() const = 0;
};

class SystemProxiesIntf {
public:
    virtual ~SystemProxiesIntf() = default;
    virtual std::vector<ProxyInfo> getProxiesForUrl(const std::wstring& url) const = 0;
};

// The system's proxies as curl reads them from the environment: https_proxy/HTTPS_PROXY,
// http_proxy, all_proxy/ALL_PROXY, honouring no_proxy/NO_PROXY; read at every call. A
// variable naming a proxy that cannot be handed on as a ProxyInfo (a scheme other than
// http, a value curl cannot parse, a control character in any part) throws
// std::runtime_error naming the variable, so the request fails instead of going direct.
class DefaultSystemProxies : public SystemProxiesIntf {
public:
    std::vector<ProxyInfo> getProxiesForUrl(const std::wstring& url) const override;
};

class ProxyProvider {
public:
    ProxyProvider(std::shared_ptr<SystemProxiesIntf> systemProxies,
                  std::vector<std::shared_ptr<ProxyTypeIntf>> sources);
    // The first source that has a proxy; otherwise the system's proxies for the URL.
    std::vector<ProxyInfo> getProxyListForUrl(const std::wstring& url) const;

private:
    std::shared_ptr<SystemProxiesIntf> systemProxies_;
    std::vector<std::shared_ptr<ProxyTypeIntf>> sources_;
};

}  // namespace webproxy
