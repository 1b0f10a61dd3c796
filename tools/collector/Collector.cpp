// SPDX-License-Identifier: MIT
#include "collector/Collector.hpp"

#include "collector/RequestRouter.hpp"
#include "collector/server/CertificateAuthority.hpp"
#include "collector/server/HttpsServer.hpp"
#include "collector/store/RequestLog.hpp"
#include "collector/web/WebView.hpp"

#include <openssl/rand.h>

#include <fstream>
#include <stdexcept>
#include <utility>

namespace krprax::collector {
namespace {

// Assembles an HTTPS server, a request router, a request log and a web view into one object that
// receives requests, keeps them and lets a caller inspect them. The server passes requests to the
// router, which works on the log and the view. Queries, waits and observers go to the log, while
// canned responses and faults go to the router. stop() takes the server down before the log, and
// the log stays available for queries about what was received.
CertificateAuthority makeIdentity(const CollectorOptions& options)
{
    if (options.certFile.empty() && options.keyFile.empty() && options.caFile.empty())
        return CertificateAuthority::generate();
    // A CA file given alone ends here as well, since the other two names are then empty.
    if (options.certFile.empty() || options.keyFile.empty())
        throw std::invalid_argument("a server certificate file needs its key file, and the other way round");
    return CertificateAuthority::load(options.certFile, options.keyFile, options.caFile);
}

// 128 random bits in hex: what a local user who did not start the collector cannot guess.
std::string makeViewSecret()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("cannot make the web view's secret: no randomness");
    static const char digits[] = "0123456789abcdef";
    // Each byte adds two digits, the high half first: 0x3f becomes "3f", and 16 bytes make 32
    // characters.
    std::string secret;
    for (unsigned char byte : bytes)
        secret += {digits[byte >> 4], digits[byte & 0xf]};
    return secret;
}

}  // namespace

// Each part takes references to parts built before it. Members are initialised in the order the
// class declares them, not in the order of this list, so the declarations must keep this sequence.
Collector::Collector(CollectorOptions options)
    : options_(std::move(options)), viewSecret_(makeViewSecret()),
      identity_(std::make_unique<CertificateAuthority>(makeIdentity(options_))),
      log_(std::make_unique<RequestLog>(options_.database, options_.storeLockWait)),
      view_(std::make_unique<WebView>(*log_, viewSecret_)), router_(std::make_unique<RequestRouter>(*log_, *view_)),
      server_(std::make_unique<HttpsServer>(options_.host, options_.port, *identity_, *router_)), port_(server_->port())
{
}

Collector::~Collector()
{
    // This runs a second time after an explicit stop(), so the log has to accept being stopped
    // twice.
    stop();
}

void Collector::stop()
{
    // Nothing answered after this, and every record answered stored (its observers, the
    // view's among them, told) before the view and the router go.
    server_.reset();
    log_->stop();
}

unsigned short Collector::port() const
{
    // Copied at construction, so the port and the URLs built from it remain available after stop()
    // has destroyed the server.
    return port_;
}

std::string Collector::baseUrl() const
{
    bool ipv6 = options_.host.find(':') != std::string::npos;
    std::string host = ipv6 ? "[" + options_.host + "]" : options_.host;
    return "https://" + host + ":" + std::to_string(port());
}

std::string Collector::udcBaseUrl() const
{
    return baseUrl() + "/udc/service/v1";
}

std::string Collector::praxBaseUrl() const
{
    return baseUrl() + "/praxws/service/v1";
}

std::string Collector::viewUrl(const std::string& resource) const
{
    // The resource brings its own leading slash. A query it already has is extended: "/a?x=1" goes
    // on with "&token=". The secret is plain hex and needs no escaping.
    return baseUrl() + resource + (resource.find('?') == std::string::npos ? "?" : "&") + "token=" + viewSecret_;
}

std::string Collector::caCertificatePem() const
{
    return identity_->caCertificatePem();
}

void Collector::writeCaFile(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << identity_->caCertificatePem();
    // Closing first flushes the buffer, so a write that fails only then is still seen by the check
    // below, as is a failed open.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write the CA certificate to " + path);
}

std::vector<ReceivedEvent> Collector::events() const
{
    return log_->events();
}

std::vector<ReceivedRequest> Collector::configRequests() const
{
    return log_->configRequests();
}

std::vector<ReceivedRequest> Collector::requests() const
{
    return log_->requests();
}

bool Collector::waitForEvents(std::size_t count, std::chrono::milliseconds timeout) const
{
    return log_->waitForEvents(count, timeout);
}

bool Collector::waitForConfigRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    return log_->waitForConfigRequests(count, timeout);
}

bool Collector::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    return log_->waitForRequests(count, timeout);
}

std::size_t Collector::refusedRequests() const
{
    // Flushing first keeps the count from being read while records are still pending.
    log_->flush();
    return log_->counts().refused;
}

std::size_t Collector::storeFailures() const
{
    log_->flush();
    return log_->storeFailures();
}

std::size_t Collector::droppedStreamReaders() const
{
    return view_->droppedReaders();
}

void Collector::onStoreFailure(std::function<void(const Record&, const std::string&)> observer)
{
    log_->onStoreFailure(std::move(observer));
}

std::size_t Collector::connectionsAccepted() const
{
    return log_->connectionsAccepted();
}

void Collector::clear()
{
    view_->clear();
}

void Collector::onEvent(std::function<void(const ReceivedEvent&)> observer)
{
    log_->onRecord([observer = std::move(observer)](const Record& record) {
        if (record.kind != Record::Kind::Event)
            return;
        // The record is const and holds the request apart from the event, so a copy is completed
        // with it. The observer's reference is to that copy and ends with the call.
        ReceivedEvent event = *record.event;
        event.request = record.request;
        observer(event);
    });
}

void Collector::onConfigRequest(std::function<void(const ReceivedRequest&)> observer)
{
    log_->onRecord([observer = std::move(observer)](const Record& record) {
        if (record.kind == Record::Kind::Config)
            observer(record.request);
    });
}

void Collector::onRecord(std::function<void(const Record&)> observer)
{
    log_->onRecord(std::move(observer));
}

void Collector::setConfigResponse(int status, std::string body)
{
    router_->setConfigResponse(status, std::move(body));
}

void Collector::setEventsFault(Fault fault, int status, std::chrono::milliseconds delay)
{
    // The new setting must be in place before held requests are rechecked, or they would be judged
    // by the old one. After stop() there is no server left to ask.
    router_->setEventsFault(FaultSetting{fault, status, delay});
    if (server_)
        server_->recheckHeld();
}

void Collector::setConfigFault(Fault fault, int status, std::chrono::milliseconds delay)
{
    router_->setConfigFault(FaultSetting{fault, status, delay});
    if (server_)
        server_->recheckHeld();
}

}  // namespace krprax::collector
