// SPDX-License-Identifier: MIT
// One step of the session prax-host plays through the service.
#pragma once

#include <cstdint>
#include <string>

namespace praxhost {

struct SessionEvent {
    enum class Kind {
        SessionStart,
        StartupTiming,
        MeasuredTimings,
        FunctionUsage,
        Warning,
        UnhandledError,
        SessionStop
    };

    Kind kind = Kind::SessionStart;
    std::string identifier;  // warning or error identifier
    std::string text;        // timing name, function path, or warning or error message
    std::string functionName;
    std::uint64_t depth = 0;
    double total = 0, item = 0, gap = 0;
};

}  // namespace praxhost
