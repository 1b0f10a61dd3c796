// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <string>

namespace krprax::collector {

// "sha256:" and the lowercase hex SHA-256 of `text`; "" stays "" so an empty key still shows
// as sent. It tells which key arrived without anyone holding the key.
std::string secretFingerprint(const std::string& text);

// The request headers (names lower-cased) with the application key replaced by its
// fingerprint: what is recorded must not hold the key, in memory or on disk.
void fingerprintSecretHeaders(std::map<std::string, std::string>& headers);

// The request headers with the application key replaced by a mask: whatever shows what was
// received must not leak it, nor its fingerprint, which would confirm a guessed key.
std::map<std::string, std::string> maskSecretHeaders(std::map<std::string, std::string> headers);

}  // namespace krprax::collector
