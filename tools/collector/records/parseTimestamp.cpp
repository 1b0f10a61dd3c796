// SPDX-License-Identifier: MIT
#include "collector/records/parseTimestamp.hpp"

#include <cstdio>
#include <ctime>

namespace krprax::collector {

// Tries three sscanf shapes from shortest to longest (date, to the minute, to the second) and
// takes the first that consumes the whole text. The fields are then range-checked, and timegm
// turns them into UTC seconds whatever the local time zone.
std::optional<std::int64_t> parseTimestamp(const std::string& givenText)
{
    std::string text = givenText;
    if (!text.empty() && text.back() == 'Z')
        text.pop_back();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = -1;
    char separator = 'T';
    // %n is not counted in sscanf's result, so both tests are needed: for "2017-03-02T09:05" the
    // date format yields its 3 fields, but used is 10 and the text has 16 characters.
    auto whole = [&](int fields, int expected) { return fields == expected && used == static_cast<int>(text.size()); };
    bool parsed = whole(std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used), 3);
    if (!parsed) {
        // The failed attempt may have left its own offset in used.
        used = -1;
        parsed = whole(
            std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%n", &year, &month, &day, &separator, &hour, &minute, &used),
            6);
    }
    if (!parsed) {
        used = -1;
        parsed = whole(std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &separator, &hour,
                                   &minute, &second, &used),
                       7);
    }
    parsed = parsed && (separator == 'T' || separator == ' ');
    if (!parsed || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    std::time_t seconds = timegm(&fields);
    return static_cast<std::int64_t>(seconds) * 1'000'000;
}

}  // namespace krprax::collector
