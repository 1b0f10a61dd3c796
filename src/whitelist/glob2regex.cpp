#include "whitelist/glob2regex.hpp"

namespace prax {

std::string glob2regex(std::string glob)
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
