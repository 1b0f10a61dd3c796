// SPDX-License-Identifier: MIT
#include "udc/UsageDataCollectionServiceImpl.hpp"

#include "config/PRAXConfigService.hpp"
#include "udc/DoubleTranslator.hpp"
#include "udc/addTypedKey.hpp"
#include "udc/addTypedListKey.hpp"
#include "udc/normalisePathLexically.hpp"
#include "udc/postEvent.hpp"
#include "udc/runGuarded.hpp"
#include "udc/stripInstallFolder.hpp"
#include "udc/udcLoggers.hpp"
#include "whitelist/loadFunctionWhitelist.hpp"
#include <krprax/host/filesystem.hpp>
#include <krprax/host/frontend.hpp>
#include <krprax/host/i18n.hpp>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <functional>
#include <string>

namespace prax::detail {

using boost::property_tree::ptree;
using foundation::core::log::traceLevel;

// Turns session data into property-tree documents and posts them through postEvent under the
// session key. Start-up timings and function calls are not posted on arrival: they gather in
// members, the timings until logSessionStart writes them out, the call hashes and matched names
// until logSessionStop does. To be sent, timings must therefore come before the start event and
// usage before the stop event. The whitelist is held in members shared by the start, stop and
// usage operations. Nothing here locks this state, so calls must not overlap.
UsageDataCollectionServiceImpl::UsageDataCollectionServiceImpl(
    const std::string& installationId, std::shared_ptr<foundation::httpclient::WebServiceClient> client)
    : client(std::move(client)), installationId(installationId)
{
}

// Called inside the guarded bodies, so a load that throws also ends the operation that asked for
// it: its event is not posted. Later operations return at the flag and work with whatever the load
// had stored by then.
void UsageDataCollectionServiceImpl::loadWhitelistOnce()
{
    // Loaded on the worker, by the first operation that needs it, never on the host's thread
    // that creates the service: a large or hostile whitelist must not hold up start. Marked
    // first, so a load that throws is not repeated at every notice.
    if (whitelistLoaded) {
        return;
    }
    whitelistLoaded = true;
    prax::loadFunctionWhitelist(whitelistVersion, functionMatcher, whitelistPatterns);
}

void UsageDataCollectionServiceImpl::logSessionStart(const StartupData& data)
{
    runGuarded("logSessionStart", [&] {
        loadWhitelistOnce();
        ptree document;
        auto& startup = document.add("kavlorPRAXStartupData", "");
        startup.add("installationId", installationId);
        startup.add("licenseNumber", data.licenseNumber);
        startup.add("entitlementId", data.entitlementId);
        startup.add("kavlorVersion", data.kavlorVersion);
        startup.add("releaseFamily", data.releaseFamily);
        startup.add("osPlatform", data.osPlatform);
        startup.add("osVersion", data.osVersion);
        startup.add("machineHash", data.machineHash);
        startup.add("kavlorLocale", fl::i18n::KrLocale::global().getLocaleName(0));
        startup.add("functionWhiteListVersion", whitelistVersion);

        // With no addresses the element is left out altogether rather than sent empty; timings,
        // products and function usage are treated the same way.
        if (!data.ipAddresses.empty()) {
            auto& addresses = startup.add("ipAddresses", "");
            for (const auto& address : data.ipAddresses) {
                addresses.add("ipAddress", address);
            }
        }

        if (!startupTimings.empty()) {
            auto& timings = startup.add("startupTiming", "");
            for (const auto& timing : startupTimings) {
                auto& event = timings.add("event", timing.name);
                // Children of "<xmlattr>" become attributes when a property tree is written as
                // XML, so a timing reads as an event element with its name as text. If the
                // translator returns none, put throws and the start event is not posted.
                event.put("<xmlattr>.total", timing.total, DoubleTranslator());
                event.put("<xmlattr>.item", timing.item, DoubleTranslator());
                event.put("<xmlattr>.gap", timing.gap, DoubleTranslator());
                event.put("<xmlattr>.depth", std::to_string(timing.depth));  // not grouped by the locale
            }
        }

        auto& dataStreams = startup.add("praxConfig", "").add("dataStreams", "");
        addTypedKey(dataStreams, "enabled", "bool", prax::areDataStreamsEnabled());
        // The last stream is included. The cast relies on the streams being numbered without gaps
        // between the two ends.
        for (int n = prax::FirstDataStream; n <= prax::LastDataStream; ++n) {
            const auto stream = static_cast<prax::DataStream>(n);
            const bool enabled = prax::isDataStreamEnabled(stream);
            addTypedKey(dataStreams, prax::getDataStreamName(stream) + ".enabled", "bool", enabled);
        }
        // A known version tells the server which list we hold; otherwise send the list.
        if (whitelistVersion.empty()) {
            addTypedListKey(dataStreams, "KAVLOR_PRAX_FUNCTION_USAGE.functionWhitelist", "string", whitelistPatterns);
        }

        postEvent(client, data.sessionKey, "KAVLOR_PRAX_STARTUP_DATA", document);
        // Comes after the post, so the event is built from the settings in force before this
        // update; a post that throws skips the update.
        PRAXConfigService(client).updatePRAXConfig();
    });
}

// Needs no whitelist, so an error that arrives first does not trigger the load; logWarning is the
// same.
void UsageDataCollectionServiceImpl::logUnhandledError(const UnhandledErrorData& data)
{
    runGuarded("logUnhandledError", [&] {
        ptree document;
        auto& error = document.add("kavlorPRAXUnhandledError", "");
        error.add("installationId", installationId);
        error.add("errorId", data.errorId);
        error.add("errorMessage", data.errorMessage);
        error.add("functionName", data.functionName);
        postEvent(client, data.sessionKey, "KAVLOR_PRAX_UNHANDLED_ERROR_DATA", document);
    });
}

void UsageDataCollectionServiceImpl::logWarning(const WarningData& data)
{
    runGuarded("logWarning", [&] {
        ptree document;
        auto& warning = document.add("kavlorPRAXWarning", "");
        warning.add("installationId", installationId);
        warning.add("warningId", data.warningId);
        warning.add("warningMessage", data.warningMessage);
        postEvent(client, data.sessionKey, "KAVLOR_PRAX_WARNING_DATA", document);
    });
}

// Reads the gathered usage without clearing it, so a second stop on the same object would report
// the earlier calls again.
void UsageDataCollectionServiceImpl::logSessionStop(const ShutdownData& data)
{
    runGuarded("logSessionStop", [&] {
        loadWhitelistOnce();
        ptree document;
        auto& shutdown = document.add("kavlorPRAXShutdownData", "");
        shutdown.add("installationId", installationId);
        shutdown.add("chosen", data.chosen);
        shutdown.add("entitlementId", data.entitlementId);
        shutdown.add("kavlorVersion", data.kavlorVersion);
        shutdown.add("machineHash", data.machineHash);
        // Counts distinct hashes of all paths reported, matched or not, so it can exceed the
        // number of functions listed below. Three calls to one path and one to another give "2".
        shutdown.add("totalUniqueFunctionsCalled", std::to_string(calledFunctionHashes.size()));
        shutdown.add("functionWhiteListVersion", whitelistVersion);

        if (!data.products.empty()) {
            auto& products = shutdown.add("products", "");
            for (const auto& product : data.products) {
                products.add("product", product);
            }
        }
        if (!matchedFunctions.empty()) {
            auto& usage = shutdown.add("functionUsage", "");
            for (const auto& function : matchedFunctions) {
                usage.add("function", function);
            }
        }

        postEvent(client, data.sessionKey, "KAVLOR_PRAX_SHUTDOWN_DATA", document);
    });
}

void UsageDataCollectionServiceImpl::logStartupTiming(const StartupTimingData& data)
{
    // Only kept here, in order of arrival, which is the order the start event lists them in.
    runGuarded("logStartupTiming", [&] { startupTimings.push_back(data); });
}

void UsageDataCollectionServiceImpl::logFunctionUsage(const FunctionUsageData& data)
{
    runGuarded("logFunctionUsage", [&] {
        std::string path = data.functionPath;
        std::replace(path.begin(), path.end(), '\\', '/');
        // Only the hash is kept, so memory does not grow with path lengths.
        calledFunctionHashes.insert(std::hash<std::string>{}(path));
        loadWhitelistOnce();

        // "a/../.." is resolved first: a path climbing out of the install folder is not inside it.
        const bool resolved = normalisePathLexically(path);
        const bool folderOrNothing = stripInstallFolder(path, fl::i18n::to_string(fl::filesystem::get_install_path()));
        udcFunctionLogger.log(traceLevel, "checked: ", path);
        // Only a path that resolving made the install folder or nothing names no function; the
        // folder, "", "." or the folder and its slash as the host sent them are matched as given.
        if (resolved && folderOrNothing) {
            return;
        }

        // The matcher refuses paths longer than its bound: they stay counted, never named.
        std::string name;
        if (!functionMatcher.fullMatch(path, name)) {
            return;
        }
        const auto inserted = matchedFunctions.insert(std::move(name)).first;
        udcFunctionLogger.log(traceLevel, "matched: ", *inserted);
    });
}

}  // namespace prax::detail
