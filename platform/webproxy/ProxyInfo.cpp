// SPDX-License-Identifier: MIT
#include "host/webproxy.hpp"

#include <utility>

namespace webproxy {

// Takes the strings by value and moves them into the members; the port is stored as given.
ProxyInfo::ProxyInfo(std::wstring host, int port, std::wstring username, std::wstring password)
    : host_(std::move(host)), port_(port), username_(std::move(username)), password_(std::move(password))
{
}

}  // namespace webproxy
