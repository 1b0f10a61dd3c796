// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krprax::collector {

// The questions asked of usage data across sessions, answered from what is stored.
// Quantiles are nearest-rank: the value at rank ceil(q * count) in ascending order.
// Times are received times, in microseconds since the epoch; durations and timings in ms.
struct Report {
    // Which events every table counts; an empty field does not filter. A version is a
    // session's (from its start or stop), so it selects every event of those sessions.
    struct Filter {
        std::optional<std::int64_t> since, until;  // from `since`, before `until`
        std::optional<std::string> version, installation;
        std::optional<std::string> application;  // a session's, as its events' sender named it
    };
    struct Quantiles {
        std::int64_t count = 0;
        double minimum = 0, lowerQuartile = 0, median = 0, upperQuartile = 0, percentile95 = 0, percentile99 = 0,
               maximum = 0;
    };
    struct Span {
        std::int64_t events = 0, first = 0, last = 0;
    };
    struct Sessions {
        std::int64_t started = 0, stopped = 0, withoutStop = 0;
        std::vector<std::string> withoutStopKeys;  // the newest of them, at most sessionListLimit
        Quantiles durations;                       // start to stop, of sessions with both
    };
    // How many sessions name each value (a version, an operating system, ...).
    struct Breakdown {
        std::string value;
        std::int64_t sessions = 0;
    };
    struct Function {
        std::string name;
        std::int64_t sessions = 0, installations = 0;
    };
    // A start-up phase of one application under its parent: the nearest shallower phase of
    // the same start-up timing.
    struct Phase : Quantiles {
        std::string application, name, parent;
        std::int64_t depth = 0;  // as the host sent it
        std::int64_t level = 0;  // how many parents it is shown under
    };
    struct Problem {
        std::string kind, id;
        std::int64_t count = 0, sessions = 0, installations = 0;
        std::string function;  // of the newest error; empty for warnings
        std::int64_t firstSeen = 0, lastSeen = 0;
        std::string lastMessage;
    };
    // One UTC day: the sessions started and stopped on it, the installations that sent events.
    struct Day {
        std::int64_t day = 0;  // days since 1970-01-01
        std::int64_t started = 0, stopped = 0, installations = 0;
    };
    static constexpr std::size_t sessionListLimit = 20;

    Span span;
    Sessions sessions;
    std::int64_t installations = 0, machines = 0;
    std::vector<Day> days;                                        // oldest first, days without events left out
    std::vector<Breakdown> versions, systems, locales, products;  // most sessions first
    std::vector<Breakdown> applications, applicationVersions;     // "NAME" and "NAME VERSION"
    std::vector<Function> functions;                              // most sessions first, then by name
    std::vector<Phase> phases;      // roots in order of arrival, each followed by its children
    std::vector<Problem> problems;  // most frequent first
};

}  // namespace krprax::collector
