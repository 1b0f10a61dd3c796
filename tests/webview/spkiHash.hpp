// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::webview::test {

// Base64 of the SHA-256 of a PEM certificate's SubjectPublicKeyInfo: the form Chromium's
// --ignore-certificate-errors-spki-list takes.
std::string spkiHash(const std::string& certificatePem);

}  // namespace krprax::webview::test
