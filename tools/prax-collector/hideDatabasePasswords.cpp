// SPDX-License-Identifier: MIT
#include "hideDatabasePasswords.hpp"

#include "collector/store/openStoreConnections.hpp"

#include <cstring>
#include <string>

namespace krprax::collector::program {

void hideDatabasePasswords(int argc, char** argv)
{
    const std::string option = "--db=";
    for (int n = 1; n < argc; ++n) {
        const std::string argument = argv[n];
        const std::size_t start = argument.compare(0, option.size(), option) == 0 ? option.size() : 0;
        const std::string database = argument.substr(start);
        const auto passwords = databasePasswords(database);
        if (passwords.empty())
            continue;
        const std::string shown = argument.substr(0, start) + redactedDatabaseName(database);
        if (shown.size() <= argument.size()) {
            // The kernel shows the arguments' bytes as they are now: the rest is zeroed.
            std::memcpy(argv[n], shown.data(), shown.size());
            std::memset(argv[n] + shown.size(), 0, argument.size() - shown.size());
            continue;
        }
        // A password shorter than "***" is starred where it stands.
        for (const auto& [offset, length] : passwords)
            std::memset(argv[n] + start + offset, '*', length);
    }
}

}  // namespace krprax::collector::program
