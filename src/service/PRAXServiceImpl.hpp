// SPDX-License-Identifier: MIT
#pragma once

#include <krprax/host/prax_service.hpp>

#include <cstdint>
#include <string>

namespace prax::detail {

// The service object the host front end holds. It has no state of its own: every object
// shares the one process-wide lifecycle and worker, and destroying one affects neither.
class PRAXServiceImpl final : public PRAXService {
public:
    void start() override;
    void connectCallbacks() override;
    void stop() override;

    // Each event operation only submits one message to the actor; nothing waits.
    void sendSessionStart() override;
    void sendUnhandledError(const std::string& identifier, const std::string& message,
                            const std::string& functionName) override;
    void sendWarning(const std::string& identifier, const std::string& message) override;
    void sendSessionStop() override;
    void sendUpdate(const std::string& update) override;
    void sendStartupTiming(std::uint64_t depth, const std::string& name, double total, double item,
                           double gap) override;
    void logFunctionUsage(const std::string& functionPath) override;
};

}  // namespace prax::detail
