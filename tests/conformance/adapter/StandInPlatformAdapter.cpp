// SPDX-License-Identifier: MIT
// The kit's adapter for our stand-in platform, on its control header.
#include "kit/PlatformAdapter.hpp"

#include <krprax/platform/control.hpp>

#include <memory>

namespace krprax::conformance {
namespace {

class StandInPlatformAdapter : public PlatformAdapter {
public:
    void setFrontEnd(const FrontEndAnswers& answers) override
    {
        // The kit and the platform each have a FrontEndAnswers type, so a field added to both must
        // also be copied here or the platform keeps its default.
        platform::FrontEndAnswers mine;
        mine.sessionKey = answers.sessionKey;
        mine.optInChosen = answers.optInChosen;
        mine.applicationName = answers.applicationName;
        mine.applicationKey = answers.applicationKey;
        mine.machineHash = answers.machineHash;
        mine.settingsGroup = answers.settingsGroup;
        mine.dataStreamsEnabled = answers.dataStreamsEnabled;
        mine.dataStreamEnabled = answers.dataStreamEnabled;
        mine.dataStreamNames = answers.dataStreamNames;
        platform::setFrontEnd(mine);
    }

    void registerService(prax::detail::PRAXService* service) override { platform::registerService(service); }

    void setProductFacts(const ProductFacts& facts) override
    {
        // Filled by position: the order must match the platform's struct, since two swapped fields
        // of the same type would still compile.
        platform::setProductFacts({facts.productsInUse, facts.machineHash, facts.licenseNumber, facts.entitlementId,
                                   facts.kavlorVersion, facts.releaseFamily, facts.osPlatform, facts.osVersion});
    }

    void setPreference(const std::string& name, const std::string& typedValue) override
    {
        platform::setPreference(name, typedValue);
    }
    void clearPreference(const std::string& name) override { platform::clearPreference(name); }
    void setStandaloneMode(bool standalone) override { platform::setStandaloneMode(standalone); }
    void setInstallPath(const std::u16string& path) override { platform::setInstallPath(path); }
    std::string settingsLevelBelowUser() override { return "installation"; }

    void setLoggerMask(const std::string& loggerName, unsigned mask) override
    {
        platform::setLoggerMask(loggerName, mask);
    }
    void startLogCapture() override
    {
        // The old capture has to go first; assigning alone would construct the new one while the
        // old still exists, and the two would overlap.
        capture_.reset();
        capture_ = std::make_unique<platform::LogCapture>();
    }
    std::vector<LogRecord> capturedLogRecords() override
    {
        std::vector<LogRecord> records;
        // Before the first startLogCapture() there is nothing to read and the result is empty. The
        // records are copied into the kit's type, and reading does not end the capture.
        if (capture_) {
            for (const platform::LogRecord& record : capture_->records()) {
                records.push_back({record.logger, record.level, record.message});
            }
        }
        return records;
    }

    void raiseUnhandledError(const ErrorEnvelope& error) override { platform::raiseUnhandledError(error); }
    void issueWarning(const builtins::Warning& warning) override { platform::issueWarning(warning); }

    HttpBounds configureHttpClient(const std::string& caFile) override
    {
        platform::HttpClientOptions options;
        options.caFile = caFile;
        options.connectTimeout = std::chrono::milliseconds(2000);
        options.requestTimeout = std::chrono::milliseconds(500);
        options.maxResponseBytes = 64 * 1024;
        platform::setHttpClientOptions(options);
        // The kit learns the limits from the same options the platform was given, 500 ms and 64 *
        // 1024 = 65536 bytes, so the two cannot drift apart. The connect timeout is not reported.
        return {options.requestTimeout, options.maxResponseBytes};
    }

private:
    // Null until startLogCapture() is first called.
    std::unique_ptr<platform::LogCapture> capture_;
};

}  // namespace

// The adapter is created on the first call, and later calls return the same object with its
// capture.
PlatformAdapter& platformAdapter()
{
    // Never destroyed: a capture it still holds at exit would be taken off a logging core
    // that exit has already torn down.
    static auto* const adapter = new StandInPlatformAdapter;
    return *adapter;
}

}  // namespace krprax::conformance
