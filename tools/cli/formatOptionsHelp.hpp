// SPDX-License-Identifier: MIT
#pragma once

#include <boost/program_options/options_description.hpp>

#include <string>

namespace krprax::cli {

// The options as a help text under "CAPTION:": "  -h, --help" or "  --settings FILE" on the left, the
// description beside it from column 28 (below it when the left part is longer), wrapped
// between words at 80 columns, and a default value as "(default: VALUE)" at its end.
// Boost's own layout breaks a long word, such as a variable's name, in its middle.
std::string formatOptionsHelp(const std::string& caption, const boost::program_options::options_description& options);

// Text wrapped between words at `width` columns, every line indented by `indent` blanks.
std::string wrapWords(const std::string& text, std::size_t indent, std::size_t width = 80);

}  // namespace krprax::cli
