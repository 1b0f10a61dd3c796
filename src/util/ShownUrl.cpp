// SPDX-License-Identifier: MIT
#include "util/ShownUrl.hpp"

#include "urlRedaction/redactedUrl.hpp"

namespace prax::util {

// Redacts the URL during the insertion itself and returns the stream, so insertions can be
// chained.
std::ostream& operator<<(std::ostream& out, const ShownUrl& shown)
{
    return out << krprax::shared::redactedUrl(shown.url);
}

}  // namespace prax::util
