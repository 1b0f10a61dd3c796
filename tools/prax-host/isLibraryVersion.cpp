// SPDX-License-Identifier: MIT
#include "prax-host/isLibraryVersion.hpp"

namespace praxhost {

// Counts a number at its first digit and accepts a dot only straight after a digit, so "1..0.0"
// fails at the second dot and "1.0.0.0." at the end.
bool isLibraryVersion(const std::string& text)
{
    int numbers = 0;
    bool inNumber = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            numbers += inNumber ? 0 : 1;
            inNumber = true;
        } else if (c == '.' && inNumber) {
            inNumber = false;
        } else {
            return false;
        }
    }
    return inNumber && numbers == 4;
}

}  // namespace praxhost
