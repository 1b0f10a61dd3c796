// SPDX-License-Identifier: MIT
#pragma once

#include "collector/server/CertificateAuthority.hpp"

#include <string>

namespace krprax::collector {

// What a collector keeps across its starts, so that a restart leaves every imported CA and
// every bookmarked view address valid: its CA with the CA's key, and the web view's secret.
struct KeptIdentity {
    CertificateAuthority::Root root;
    std::string viewSecret;  // 128 random bits in hex
};

}  // namespace krprax::collector
