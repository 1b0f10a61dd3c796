// SPDX-License-Identifier: MIT
#include "prax-host/collectionIsOff.hpp"

#include <krprax/platform/control.hpp>

#include <ostream>

namespace praxhost {

bool collectionIsOff(std::ostream& out)
{
    const krprax::platform::CollectionPermission permission = krprax::platform::collectionPermission();
    if (permission.allowed) {
        return false;
    }
    out << "prax-host: collection is off (" << permission.reason << "): nothing was loaded or sent\n";
    return true;
}

}  // namespace praxhost
