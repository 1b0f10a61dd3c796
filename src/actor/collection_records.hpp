// SPDX-License-Identifier: MIT
// The argument records the actor hands to the collection service.
#pragma once

#include <cstdint>
#include <set>
#include <string>

struct StartupData {
    std::string sessionKey;
    std::string licenseNumber;
    std::string entitlementId;
    std::string kavlorVersion;
    std::string releaseFamily;
    std::string osPlatform;
    std::string osVersion;
    std::string machineHash;
    std::set<std::string> ipAddresses;
};

struct ShutdownData {
    std::string sessionKey;
    // Read from isOptInChosen() while the stop message is handled, so a choice made after queuing
    // still counts.
    bool chosen = false;
    std::set<std::string> products;
    std::string entitlementId;
    std::string machineHash;
    std::string kavlorVersion;
};

struct UnhandledErrorData {
    std::string sessionKey;
    std::string errorId;
    std::string errorMessage;
    std::string functionName;
};

struct WarningData {
    std::string sessionKey;
    std::string warningId;
    std::string warningMessage;
};

struct StartupTimingData {
    std::string sessionKey;
    double total = 0;
    double item = 0;
    double gap = 0;
    std::uint64_t depth = 0;
    std::string name;
};

// The worker reuses one thread-local record for all notices, so the handler must assign every
// field each time; one left out would keep the previous notice's value. After a call, a path
// buffer with capacity above 4096 is released.
struct FunctionUsageData {
    std::string sessionKey;
    std::string functionPath;
};
