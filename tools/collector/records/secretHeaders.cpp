// SPDX-License-Identifier: MIT
#include "collector/records/secretHeaders.hpp"

namespace krprax::collector {

// Both functions replace the value of the one secret header and leave a map without it unchanged,
// this one in the caller's map, the other in its own copy. The lookup is exact, so names must
// already be lower-cased.
void fingerprintSecretHeaders(std::map<std::string, std::string>& headers)
{
    auto secret = headers.find(secretHeader);
    if (secret != headers.end())
        secret->second = secretFingerprint(secret->second);
}

std::map<std::string, std::string> maskSecretHeaders(std::map<std::string, std::string> headers)
{
    auto secret = headers.find(secretHeader);
    if (secret != headers.end())
        secret->second = "********";
    return headers;
}

}  // namespace krprax::collector
