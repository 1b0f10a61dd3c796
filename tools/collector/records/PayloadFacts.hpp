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
        std::string parent;  // the nearest shallower phase of the same timing; empty for a root
    };
    struct Problem {
        std::string kind;  // "error" or "warning"
        std::string id, message, function;
    };
    std::string installation, machineHash, version, system, locale;
    // The sending application's name: not the payload's but its request's (the header
    // x-kr-udc-application-name), set by whoever stores the facts.
    std::string application;
    std::vector<std::string> products;
    std::vector<Timing> timings;
    std::vector<std::string> functions;
    std::optional<Problem> problem;
};

}  // namespace krprax::collector
