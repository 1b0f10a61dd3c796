// SPDX-License-Identifier: MIT
#include "collector/console/formatTable.hpp"

#include "collector/console/consoleText.hpp"

#include <algorithm>

namespace krprax::collector {

namespace {

// A cell is one line, escaped as the console escapes a received text: a control character
// a sender wrote would break the table or drive the terminal.
std::vector<std::string> oneLine(std::vector<std::string> cells)
{
    for (auto& cell : cells)
        cell = consoleText(cell, LineFeeds::Escape);
    return cells;
}

}  // namespace

// Escapes the rows, measures headings and rows, then prints both through the same line builder.
// The headings fix the number of columns: extra cells in a row are dropped, missing ones are left
// blank.
std::string formatTable(const std::vector<std::string>& headings,
                        const std::vector<std::vector<std::string>>& givenRows,
                        const std::vector<std::size_t>& rightAligned)
{
    std::vector<std::vector<std::string>> rows;
    rows.reserve(givenRows.size());
    // Escaping must precede measuring because it lengthens text: the single byte 0x1b becomes the
    // four characters "\x1b".
    for (const auto& row : givenRows)
        rows.push_back(oneLine(row));
    std::vector<std::size_t> widths(headings.size());
    auto measure = [&](const std::vector<std::string>& cells) {
        for (std::size_t column = 0; column < widths.size() && column < cells.size(); ++column)
            widths[column] = std::max(widths[column], cells[column].size());
    };
    measure(headings);
    for (const auto& row : rows)
        measure(row);
    auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t column = 0; column < widths.size(); ++column) {
            const std::string cell = column < cells.size() ? cells[column] : std::string();
            // Cannot go below zero, because every heading and row printed was measured first and
            // the rule's cells are exactly as wide as their columns.
            std::string padding(widths[column] - cell.size(), ' ');
            bool right = std::find(rightAligned.begin(), rightAligned.end(), column) != rightAligned.end();
            text += (column ? "  " : "") + (right ? padding + cell : cell + padding);
        }
        // On a line of blanks alone find_last_not_of() gives npos, and npos + 1 wraps to 0, so the
        // whole text is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        return text + '\n';
    };
    std::string table = line(headings);
    std::vector<std::string> rule;
    rule.reserve(widths.size());
    for (std::size_t width : widths)
        rule.emplace_back(width, '-');
    table += line(rule);
    for (const auto& row : rows)
        table += line(row);
    return table;
}

}  // namespace krprax::collector
