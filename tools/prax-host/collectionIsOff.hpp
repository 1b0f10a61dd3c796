// SPDX-License-Identifier: MIT
#pragma once

#include <iosfwd>

namespace praxhost {

// Asks the platform whether collection is allowed here, before anything is loaded; when it
// is not, writes the one line that says why (the variable or file) and answers true.
bool collectionIsOff(std::ostream& out);

}  // namespace praxhost
