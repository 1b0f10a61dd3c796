// SPDX-License-Identifier: MIT
#include "cli/formatOptionsHelp.hpp"

#include <boost/program_options/cmdline.hpp>

#include <sstream>

namespace krprax::cli {
namespace {

// Lays out Boost program options as help text in two columns. For each option, formatOptionsHelp
// joins names and parameter into the left part, moves the default value to the end of the
// description and has wrapWords wrap that. The wrapped lines come back indented to this column, so
// the first is joined to the left part by cutting off as many blanks as that part is long.
constexpr std::size_t descriptionColumn = 28;

// Boost writes a parameter as "NAME" or "NAME (=DEFAULT)".
std::pair<std::string, std::string> parameterAndDefault(const std::string& formatted)
{
    const std::size_t open = formatted.find(" (=");
    if (open == std::string::npos || formatted.back() != ')') {
        return {formatted, {}};
    }
    // For "FILE (=a.txt)", open is 4 and the size 13: five characters from position 7 give
    // "a.txt".
    return {formatted.substr(0, open), formatted.substr(open + 3, formatted.size() - open - 4)};
}

}  // namespace

std::string wrapWords(const std::string& text, std::size_t indent, std::size_t width)
{
    std::istringstream words(text);
    std::string result;
    std::string line;
    for (std::string word; words >> word;) {
        // The 1 is the joining blank. A word wider than the room gets its own line, unbroken.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            result += std::string(indent, ' ') + line + '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) {
        result += std::string(indent, ' ') + line + '\n';
    }
    return result;
}

std::string formatOptionsHelp(const std::string& caption, const boost::program_options::options_description& options)
{
    namespace style = boost::program_options::command_line_style;
    std::string text = caption + ":\n";
    for (const auto& option : options.options()) {
        const std::string shortName = option->canonical_display_name(style::allow_dash_for_short);
        const std::string longName = "--" + option->long_name();
        // Without a short name Boost returns the long one here, hence the check.
        const bool hasShortName = shortName.size() == 2 && shortName[0] == '-';
        std::string left = "  " + (hasShortName ? shortName + ", " : std::string()) + longName;
        const auto [parameter, defaultValue] = parameterAndDefault(option->format_parameter());
        if (!parameter.empty()) {
            left += " " + parameter;
        }
        std::string description = option->description();
        if (!defaultValue.empty()) {
            description += " (default: " + defaultValue + ")";
        }
        const std::string wrapped = wrapWords(description, descriptionColumn);
        if (wrapped.empty()) {
            text += left + '\n';
        } else if (left.size() + 2 <= descriptionColumn) {
            text += left + wrapped.substr(left.size());
        } else {
            text += left + '\n' + wrapped;
        }
    }
    return text;
}

}  // namespace krprax::cli
