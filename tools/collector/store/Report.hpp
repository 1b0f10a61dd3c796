// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krprax::collector {

// The questions asked of usage data across sessions, answered from what is stored.
// Quantiles are nearest-rank: the value at rank ceil(q * count) in ascending order.
struct Report {
    struct Sessions {
        std::int64_t started = 0, stopped = 0, withoutStop = 0;
        std::vector<std::string> withoutStopKeys;  // the newest of them, at most sessionListLimit
    };
    struct Function {
        std::string name;
        std::int64_t sessions = 0;
    };
    struct Phase {
        std::string name;
        std::int64_t count = 0;
        double minimum = 0, lowerQuartile = 0, median = 0, upperQuartile = 0, percentile95 = 0, maximum = 0;
    };
    struct Problem {
        std::string kind, id;
        std::int64_t count = 0;
        std::string lastMessage;
    };
    static constexpr std::size_t sessionListLimit = 20;

    Sessions sessions;
    std::vector<Function> functions;  // most sessions first, then by name
    std::vector<Phase> phases;        // by name
    std::vector<Problem> problems;    // most frequent first
};

}  // namespace krprax::collector
