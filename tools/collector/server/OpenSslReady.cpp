// SPDX-License-Identifier: MIT
#include "collector/server/OpenSslReady.hpp"

#include <openssl/ssl.h>

namespace krprax::collector {

OpenSslReady::OpenSslReady()
{
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace krprax::collector
