// SPDX-License-Identifier: MIT
#include "collector/Collector.hpp"

#include "collector/RequestRouter.hpp"
#include "collector/identity/keepIdentity.hpp"
#include "collector/server/CertificateAuthority.hpp"
#include "collector/server/HttpsServer.hpp"
#include "collector/store/RequestLog.hpp"
#include "collector/store/openStoreConnections.hpp"
#include "collector/web/WebView.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace krprax::collector {
namespace {

CertificateAuthority makeServerIdentity(const CollectorOptions& options, const KeptIdentity& kept)
{
    if (options.certFile.empty() && options.keyFile.empty() && options.caFile.empty())
        return CertificateAuthority::issue(kept.root, options.host);
    if (options.certFile.empty() || options.keyFile.empty())
        throw std::invalid_argument("a server certificate file needs its key file, and the other way round");
    return CertificateAuthority::load(options.certFile, options.keyFile, options.caFile);
}

std::string identityFolderOf(const CollectorOptions& options)
{
    if (!options.stateDir.empty())
        return options.stateDir;
    if (options.database == ":memory:" || isPostgresDatabase(options.database))
        return {};
    return options.database + ".identity";
}

StoreWriter::Limits storeLimits(const CollectorOptions& options)
{
    StoreWriter::Limits limits;
    limits.queuedCount = std::max<std::size_t>(1, options.storeQueue);
    return limits;
}

}  // namespace

Collector::Collector(CollectorOptions options)
    : options_(std::move(options)),
      // Opened first: a database that cannot be used is named before anything is kept beside it.
      log_(std::make_unique<RequestLog>(options_.database, options_.storeLockWait, storeLimits(options_))),
      identityFolder_(identityFolderOf(options_)),
      kept_(identityFolder_.empty() ? makeIdentity() : keepIdentity(identityFolder_, options_.newIdentity)),
      identity_(std::make_unique<CertificateAuthority>(makeServerIdentity(options_, kept_))),
      view_(std::make_unique<WebView>(*log_, kept_.viewSecret)),
      router_(std::make_unique<RequestRouter>(*log_, *view_)),
      server_(std::make_unique<HttpsServer>(options_.host, options_.port, *identity_, *router_,
                                            options_.requestTimeout.count() > 0
                                                ? options_.requestTimeout
                                                : std::chrono::milliseconds(HttpsServer::requestTimeout),
                                            options_.serverThreads)),
      port_(server_->port())
{
    kept_.root.keyPem.clear();  // the server certificate is signed: the CA's key is not needed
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
    return baseUrl() + resource + (resource.find('?') == std::string::npos ? "?" : "&") + "token=" + kept_.viewSecret;
}

const std::string& Collector::identityFolder() const
{
    return identityFolder_;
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

bool Collector::waitForDroppedStreamReaders(std::size_t count, std::chrono::milliseconds timeout) const
{
    return view_->waitForDroppedReaders(count, timeout);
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

CollectorStore::Counts Collector::purge(std::chrono::system_clock::time_point before, const std::atomic<bool>* stop)
{
    return log_->purge(before, stop);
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
