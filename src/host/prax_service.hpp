// SPDX-License-Identifier: MIT
// The interface the host front end holds the loaded service by, and the entry point it
// resolves with dlsym. The library implements it; the host relies on every call returning
// at once, whatever the worker is doing.
#pragma once

#include <cstdint>
#include <string>

namespace prax::detail {

class PRAXService {
public:
    virtual ~PRAXService() = default;
    virtual void start() = 0;
    virtual void connectCallbacks() = 0;
    virtual void stop() = 0;
    virtual void sendSessionStart() = 0;
    virtual void sendUnhandledError(const std::string& identifier, const std::string& message,
                                    const std::string& functionName) = 0;
    virtual void sendWarning(const std::string& identifier, const std::string& message) = 0;
    virtual void sendSessionStop() = 0;
    virtual void sendUpdate(const std::string& update) = 0;
    // Kept, and reported by the next session start as attributes of the same names, unchanged:
    // the unit is the host's (prax-host and the example use seconds). total: from the
    // program's start to the phase's end; item: the phase's own duration; gap: from the end of
    // the previous phase of the same depth to this one's start; depth: 0 for the whole
    // start-up, 1 for its parts.
    virtual void sendStartupTiming(std::uint64_t depth, const std::string& name, double total, double item,
                                   double gap) = 0;
    virtual void logFunctionUsage(const std::string& functionPath) = 0;
};

}  // namespace prax::detail

extern "C" {
using PraxLoadServiceImplFn = prax::detail::PRAXService* (*)();
prax::detail::PRAXService* praxLoadServiceImpl();

// The library's version: four dot-separated numbers, e.g. "1.0.0.0". Resolve it with
// dlsym(library, "praxImplVersion"); the same text is exported as the data symbol
// libkrprax_impl_version.
using PraxImplVersionFn = const char* (*)();
const char* praxImplVersion();
}
