// SPDX-License-Identifier: MIT
#include "support/exportedSymbols.hpp"

#include <cstdio>
#include <memory>
#include <regex>

namespace krprax::test {

// Runs nm on the library, collects its whole output and picks the symbol name from each line with
// a regular expression. Reading all first keeps lines longer than the buffer in one piece.
std::set<std::string> exportedSymbols(const std::string& library)
{
    // The quotes allow spaces in the path, which must not contain a single quote.
    const std::string command = "nm -D --defined-only --demangle --format=posix '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::set<std::string> names;
    if (!pipe) {
        return names;
    }
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) {
        output += buffer;
    }
    // Each line: "<name> <type> <value> [<size>]"; a demangled name may contain spaces.
    static const std::regex line(R"((.+) [A-Za-z] [0-9a-f]+( [0-9a-f]+)?)");
    std::size_t begin = 0;
    while (begin < output.size()) {
        const auto end = output.find('\n', begin);
        const std::string text = output.substr(begin, end - begin);
        std::smatch match;
        // For "f(int, char) T 1139 2a" the first group is "f(int, char)".
        if (std::regex_match(text, match, line)) {
            names.insert(match[1]);
        }
        begin = end == std::string::npos ? output.size() : end + 1;
    }
    return names;
}

}  // namespace krprax::test
