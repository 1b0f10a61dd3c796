// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace krprax::collector {

// What the reports need from one payload document: who sent it (installation, machine,
// version, operating system, locale, products), the start-up timings of a session start,
// the whitelisted functions of a session stop, the id, message and function of an error or
// a warning. A field the payload does not carry is empty.
struct PayloadFacts {
    struct Timing {
        std::string phase;
        double total = 0, item = 0, gap = 0;
        std::int64_t depth = 0;
        std::string parent;  // the phase one level less deep before it; empty at depth 0
    };
    struct Problem {
        std::string kind;  // "error" or "warning"
        std::string id, message, function;
    };
    std::string installation, machineHash, version, system, locale;
    std::vector<std::string> products;
    std::vector<Timing> timings;
    std::vector<std::string> functions;
    std::optional<Problem> problem;
};

}  // namespace krprax::collector
