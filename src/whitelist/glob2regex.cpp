// SPDX-License-Identifier: MIT
#include "whitelist/glob2regex.hpp"

namespace prax {

// By value: the exported symbol's signature, which hosts resolve by its mangled name.
std::string glob2regex(std::string glob)  // NOLINT(performance-unnecessary-value-param)
{
    std::string expression;
    expression.reserve(glob.size() * 2);
    for (const char c : glob) {
        switch (c) {
        case '*': expression += ".*"; break;
        case '?': expression += '.'; break;
        case '.': expression += "\\."; break;
        case '+': expression += ".+"; break;
        // Brackets, parentheses, "|", "^", "$", braces and backslashes keep their meaning
        // as operators of the matcher's grammar.
        default: expression += c; break;
        }
    }
    return expression;
}

}  // namespace prax
