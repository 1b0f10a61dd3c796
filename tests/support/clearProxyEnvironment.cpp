// SPDX-License-Identifier: MIT
#include "support/clearProxyEnvironment.hpp"

#include <cstdlib>
#include <initializer_list>

namespace krprax::test {

void clearProxyEnvironment()
{
    for (const char* name :
         {"KR_PROXY_HOST", "KR_PROXY_PORT", "KR_PROXY_USERNAME", "KR_PROXY_PASSWORD", "https_proxy", "HTTPS_PROXY",
          "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
}

}  // namespace krprax::test
