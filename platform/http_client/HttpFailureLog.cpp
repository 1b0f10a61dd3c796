// SPDX-License-Identifier: MIT
#include "platform/http_client/HttpFailureLog.hpp"

#include <krprax/host/diagnostic_logger.hpp>
#include <krprax/platform/control.hpp>

#include <map>
#include <mutex>
#include <tuple>

namespace krprax::platform {
namespace {

// The text returned here also becomes part of the key that failures are counted under, so two
// kinds given the same name would be merged into one cause.
const char* reasonName(HttpFailureKind kind)
{
    switch (kind) {
    case HttpFailureKind::Certificate: return "certificate";
    case HttpFailureKind::Resolve: return "resolve";
    case HttpFailureKind::Refused: return "refused";
    case HttpFailureKind::TimeOut: return "time-out";
    case HttpFailureKind::Status: return "status";
    case HttpFailureKind::TooLarge: return "too large";
    case HttpFailureKind::Proxy: return "proxy";
    case HttpFailureKind::ProxyAuthentication: return "proxy authentication";
    case HttpFailureKind::PlainHttp: return "plain http";
    case HttpFailureKind::Other: break;
    }
    // Reached by Other and by a value outside the enumeration, so the result is never null.
    return "transport";
}

// What a reader can do about it, where there is one obvious step.
const char* remedy(HttpFailureKind kind)
{
    switch (kind) {
    case HttpFailureKind::Certificate:
        return " (trust the server's CA with SSL_CERT_FILE or the platform's HTTP client options)";
    case HttpFailureKind::Refused: return " (is the server running on that port?)";
    case HttpFailureKind::PlainHttp: return " (the service speaks HTTPS: write its address with https://)";
    default: return "";
    }
}

// The mutex guards the map. Its key is method, address and reason name, in that order.
struct Causes {
    std::mutex mutex;
    std::map<std::tuple<std::string, std::string, std::string>, std::uint64_t> counts;
};

Causes& causes()
{
    // Never destroyed: a worker that stop let go may still fail a request during exit.
    static auto* const all = new Causes();
    return *all;
}

const foundation::core::log::diagnostic_logger& httpLogger()
{
    static const auto* const logger = new foundation::core::log::diagnostic_logger(httpLoggerName);
    return *logger;
}

}  // namespace

void reportHttpFailure(const std::string& method, const std::string& address, HttpFailureKind kind,
                       const std::string& detail)
{
    const char* const reason = reasonName(kind);
    {
        // The lock ends with this block, before the logger is called, so a slow log does not hold
        // up other threads that report or read causes.
        Causes& all = causes();
        std::lock_guard<std::mutex> lock(all.mutex);
        // A new key starts at zero, so the first failure makes 1 and is logged, and the second
        // makes 2 and returns. The detail is not in the key: a POST answered 500 and later 503 at
        // one address is one "status" cause, and only the 500 is logged.
        if (++all.counts[{method, address, reason}] > 1) {
            return;
        }
    }
    httpLogger().log(httpFailureLevel, method, ' ', address, " failed (", reason, "): ", detail, remedy(kind),
                     "; further failures of this cause are counted, not logged");
}

// Returns a copy made under the lock, sorted by method, address, then reason; empty if nothing has
// failed.
std::vector<HttpFailureCause> httpFailureCauses()
{
    Causes& all = causes();
    std::lock_guard<std::mutex> lock(all.mutex);
    std::vector<HttpFailureCause> result;
    for (const auto& [cause, count] : all.counts) {
        result.push_back(HttpFailureCause{std::get<0>(cause), std::get<1>(cause), std::get<2>(cause), count});
    }
    return result;
}

}  // namespace krprax::platform
