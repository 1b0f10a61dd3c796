// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krprax::collector {

// What the reports need from one payload document: the start-up timings of a session
// start, the whitelisted functions of a session stop, the id and message of an error or
// a warning.
struct PayloadFacts {
    struct Timing {
        std::string phase;
        double total = 0, item = 0, gap = 0;
        std::int64_t depth = 0;
    };
    struct Problem {
        std::string kind;  // "error" or "warning"
        std::string id, message;
    };
    std::vector<Timing> timings;
    std::vector<std::string> functions;
    std::optional<Problem> problem;
};

}  // namespace krprax::collector
