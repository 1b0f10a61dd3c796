// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace krprax::collector {

enum class LineFeeds { Escape, Keep };

// A received text as the console may print it: control characters (C0, DEL, C1, and the
// marks and overrides of the text direction), each byte
// of invalid UTF-8 and the backslash itself written as escapes ("\x1b", "\u009b", "\xff",
// "\\"), so what a sender put into a text cannot drive the terminal, and a one-line field
// cannot pass for further lines of the collector's own. Line feeds are kept where the text
// is a block of lines.
std::string consoleText(const std::string& text, LineFeeds lineFeeds);

}  // namespace krprax::collector
