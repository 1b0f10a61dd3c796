// SPDX-License-Identifier: MIT
// How the application key is shown wherever it is recorded: the collector's store and the
// platform's request journal show the same fingerprint, so a user can match the two.
#pragma once

#include <string>

namespace prax::util {

// The header that carries the application key (the configuration request's client key
// too), lower-cased as the collector records header names.
inline constexpr char secretHeader[] = "x-kr-authentication";

// "sha256:" and the lowercase hex SHA-256 of `text`; "" stays "" so an empty key still shows
// as sent. It tells which key arrived without anyone holding the key.
std::string secretFingerprint(const std::string& text);

}  // namespace prax::util
