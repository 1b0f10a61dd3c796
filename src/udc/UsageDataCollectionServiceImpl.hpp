// SPDX-License-Identifier: MIT
// The collection service: turns events into documents for the collection web service and
// keeps the function-usage and start-up timing figures that later events report.
#pragma once

#include "actor/usage_data_collection_service.hpp"
#include "whitelist/FunctionMatcher.hpp"
#include <krprax/host/http_client.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>

namespace prax::detail {

class UsageDataCollectionServiceImpl : public UsageDataCollectionService {
public:
    UsageDataCollectionServiceImpl(const std::string& installationId,
                                   std::shared_ptr<foundation::httpclient::WebServiceClient> client);

    void logSessionStart(const StartupData& data) override;
    void logUnhandledError(const UnhandledErrorData& data) override;
    void logWarning(const WarningData& data) override;
    void logSessionStop(const ShutdownData& data) override;
    void logStartupTiming(const StartupTimingData& data) override;
    void logFunctionUsage(const FunctionUsageData& data) override;

private:
    void loadWhitelistOnce();

    std::shared_ptr<foundation::httpclient::WebServiceClient> client;
    std::string installationId;
    std::list<StartupTimingData> startupTimings;
    FunctionMatcher functionMatcher;
    std::unordered_set<std::string> matchedFunctions;
    std::unordered_set<std::uint64_t> calledFunctionHashes;
    std::list<std::string> whitelistPatterns;
    std::string whitelistVersion;
    bool whitelistLoaded = false;
};

}  // namespace prax::detail
