// SPDX-License-Identifier: MIT
#pragma once

#include "shared/secretFingerprint/secretFingerprint.hpp"

#include <map>
#include <string>

namespace krprax::collector {

// The rule the platform's request journal shows the key by as well (shared/).
using prax::util::secretFingerprint;
using prax::util::secretHeader;

// The request headers (names lower-cased) with the application key replaced by its
// fingerprint: what is recorded must not hold the key, in memory or on disk.
void fingerprintSecretHeaders(std::map<std::string, std::string>& headers);

// The request headers with the application key replaced by a mask: whatever shows what was
// received must not leak it, nor its fingerprint, which would confirm a guessed key.
std::map<std::string, std::string> maskSecretHeaders(std::map<std::string, std::string> headers);

}  // namespace krprax::collector
