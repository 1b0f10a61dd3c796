// SPDX-License-Identifier: MIT
// What the conformance kit asks of a platform before a check can run: the few settings that
// a host makes through its own means, not through the interfaces the library calls. A team
// implements this once for its platform and defines platformAdapter() to return it.
#pragma once

#include <krprax/host/frontend.hpp>
#include <krprax/host/notifications.hpp>
#include <krprax/host/prax_service.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace krprax::conformance {

// The answers the front end is to give from now on.
struct FrontEndAnswers {
    std::string sessionKey;
    bool optInChosen = false;
    std::string applicationName;
    std::string applicationKey;
    std::string machineHash;
    std::string settingsGroup;
    bool dataStreamsEnabled = false;
    std::array<bool, 11> dataStreamEnabled{};
    std::array<std::string, 11> dataStreamNames;
};

// The facts the host's ProductInfoService is to answer from now on.
struct ProductFacts {
    std::set<std::string> productsInUse;
    std::string machineHash, licenseNumber, entitlementId, kavlorVersion, releaseFamily, osPlatform, osVersion;
};

struct LogRecord {
    std::string logger;
    unsigned level = 0;
    std::string message;
};

// The HTTP client's bounds in force after configureHttpClient.
struct HttpBounds {
    std::chrono::milliseconds requestTimeout;
    std::size_t maxResponseBytes;
};

class PlatformAdapter {
public:
    virtual ~PlatformAdapter() = default;

    virtual void setFrontEnd(const FrontEndAnswers& answers) = 0;
    // The service prax::sendUnhandledError and prax::sendWarning forward to; nullptr: none.
    virtual void registerService(prax::detail::PRAXService* service) = 0;
    virtual void setProductFacts(const ProductFacts& facts) = 0;
    // typedValue carries its type character first, as svGetPref hands it back ("Btrue").
    virtual void setPreference(const std::string& name, const std::string& typedValue) = 0;
    virtual void clearPreference(const std::string& name) = 0;
    virtual void setStandaloneMode(bool standalone) = 0;
    virtual void setInstallPath(const std::u16string& path) = 0;
    // A settings level below "user" (the level an installer writes at), to show that a read
    // at the empty level prefers the user's value.
    virtual std::string settingsLevelBelowUser() = 0;

    virtual void setLoggerMask(const std::string& loggerName, unsigned mask) = 0;
    // Records every logger writes from now on, until the next call.
    virtual void startLogCapture() = 0;
    virtual std::vector<LogRecord> capturedLogRecords() = 0;

    virtual void raiseUnhandledError(const ErrorEnvelope& error) = 0;
    virtual void issueWarning(const builtins::Warning& warning) = 0;

    // Clients made from now on trust only caFile (a PEM file; empty: the system's CA bundle)
    // and use the shortest bounds the platform allows; answers the bounds in force.
    virtual HttpBounds configureHttpClient(const std::string& caFile) = 0;
};

// Defined by the platform's adapter.
PlatformAdapter& platformAdapter();

}  // namespace krprax::conformance
