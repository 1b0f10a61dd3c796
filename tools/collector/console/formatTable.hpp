// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace krprax::collector {

// A plain text table: the headings, a rule, one line per row; columns padded to their
// widest cell, those named in `rightAligned` (by index) aligned right. No line is wider
// than it must be; no trailing spaces; a cell's text escaped as consoleText does.
std::string formatTable(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows,
                        const std::vector<std::size_t>& rightAligned = {});

}  // namespace krprax::collector
