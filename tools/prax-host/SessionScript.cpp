// SPDX-License-Identifier: MIT
#include "prax-host/SessionScript.hpp"

#include "prax-host/ExitCode.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

namespace praxhost {
namespace {

// Words separated by blanks; a double-quoted word may hold blanks and \" or \\ escapes.
std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (true) {
        while (at < line.size() && isBlank(line[at])) {
            ++at;
        }
        if (at == line.size()) {
            return words;
        }
        std::string word;
        // A quote opens a quoted word only as its first character; inside an unquoted word, as in
        // ab"c, it is ordinary text.
        if (line[at] != '"') {
            while (at < line.size() && !isBlank(line[at])) {
                word += line[at++];
            }
        } else {
            for (++at;; ++at) {
                if (at == line.size()) {
                    throw std::invalid_argument("unterminated quoted word");
                }
                // The closing quote ends the word even with no blank after it, so "a"b gives the
                // two words a and b, and "" gives an empty word.
                if (line[at] == '"') {
                    ++at;
                    break;
                }
                // Steps over the backslash so that the escaped character is appended below and a
                // quote is not taken as the closing one. Before any other character the backslash
                // is kept: "C:\temp" stays as written.
                if (line[at] == '\\' && at + 1 < line.size() && (line[at + 1] == '"' || line[at + 1] == '\\')) {
                    ++at;
                }
                word += line[at];
            }
        }
        words.push_back(word);
    }
}

template <class Number>
Number toNumber(const std::string& text, const char* what)
{
    Number value{};
    const char* const end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use, so the end test is what refuses
    // "12x". An out-of-range number sets ec, and so does "-1" for the unsigned depth.
    if (text.empty() || result.ec != std::errc() || result.ptr != end) {
        throw std::invalid_argument(std::string(what) + " \"" + text + "\" is not a number");
    }
    return value;
}

// The count includes the command word, so "timing" with its five values needs 6. An unquoted
// message with blanks fails here: warning W1 disk full is four words, not three.
void requireWords(const std::vector<std::string>& words, std::size_t count, const char* form)
{
    if (words.size() != count) {
        throw std::invalid_argument(std::string("expected \"") + form + "\"");
    }
}

// Needs at least one word, which parseSessionScript ensures by skipping blank lines. Each branch
// calls requireWords before it indexes words, so the count there must cover the highest index
// used.
SessionEvent parseEvent(const std::vector<std::string>& words)
{
    using Kind = SessionEvent::Kind;
    SessionEvent event;
    const std::string& command = words.front();
    if (command == "start") {
        requireWords(words, 1, "start");
        event.kind = Kind::SessionStart;
    } else if (command == "stop") {
        requireWords(words, 1, "stop");
        event.kind = Kind::SessionStop;
    } else if (command == "timings") {
        requireWords(words, 1, "timings");
        event.kind = Kind::MeasuredTimings;
    } else if (command == "timing") {
        requireWords(words, 6, "timing DEPTH NAME TOTAL ITEM GAP");
        event.kind = Kind::StartupTiming;
        event.depth = toNumber<std::uint64_t>(words[1], "depth");
        event.text = words[2];
        event.total = toNumber<double>(words[3], "total");
        event.item = toNumber<double>(words[4], "item");
        event.gap = toNumber<double>(words[5], "gap");
    } else if (command == "function") {
        requireWords(words, 2, "function PATH");
        event.kind = Kind::FunctionUsage;
        event.text = words[1];
    } else if (command == "warning") {
        requireWords(words, 3, "warning ID MESSAGE");
        event.kind = Kind::Warning;
        event.identifier = words[1];
        event.text = words[2];
    } else if (command == "error") {
        requireWords(words, 4, "error ID MESSAGE FUNCTION");
        event.kind = Kind::UnhandledError;
        event.identifier = words[1];
        event.text = words[2];
        event.functionName = words[3];
    } else {
        throw std::invalid_argument("unknown event \"" + command + "\"");
    }
    return event;
}

}  // namespace

std::vector<SessionEvent> parseSessionScript(std::istream& in, const std::string& sourceName)
{
    std::vector<SessionEvent> events;
    std::string line;
    // The number advances for skipped lines too, so messages give the line as an editor shows it.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        // Removes the rest of a CRLF line end before the blank test; otherwise an empty line of
        // such a file would count as an event.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        try {
            // These must be the same blanks splitWords uses, or a line could pass here and yield
            // no words. A # later in the line is ordinary text.
            const std::size_t first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line[first] == '#') {
                continue;
            }
            events.push_back(parseEvent(splitWords(line)));
        } catch (const std::invalid_argument& error) {
            // The helpers throw std::invalid_argument without a position; it is added here, and
            // the first bad line ends the parse.
            throw HostFailure(ExitUsage, sourceName + " line " + std::to_string(number) + ": " + error.what());
        }
    }
    return events;
}

std::vector<SessionEvent> readSessionScript(const std::string& file)
{
    std::ifstream in(file);
    if (!in) {
        throw HostFailure(ExitUsage, "cannot read the session script '" + file + "'");
    }
    return parseSessionScript(in, file);
}

}  // namespace praxhost
