// SPDX-License-Identifier: MIT
#include "collector/Collector.hpp"

#include "collector/RequestRouter.hpp"
#include "collector/server/CertificateAuthority.hpp"
#include "collector/server/HttpsServer.hpp"
#include "collector/store/RequestLog.hpp"
#include "collector/web/WebView.hpp"

#include <fstream>
#include <stdexcept>
#include <utility>

namespace krprax::collector {
namespace {

CertificateAuthority makeIdentity(const CollectorOptions& options)
{
    if (options.certFile.empty() && options.keyFile.empty() && options.caFile.empty())
        return CertificateAuthority::generate();
    if (options.certFile.empty() || options.keyFile.empty())
        throw std::invalid_argument("a server certificate file needs its key file, and the other way round");
    return CertificateAuthority::load(options.certFile, options.keyFile, options.caFile);
}

}  // namespace

Collector::Collector(CollectorOptions options)
    : options_(std::move(options)), identity_(std::make_unique<CertificateAuthority>(makeIdentity(options_))),
      log_(std::make_unique<RequestLog>(options_.database)), view_(std::make_unique<WebView>(*log_)),
      router_(std::make_unique<RequestRouter>(*log_, *view_)),
      server_(std::make_unique<HttpsServer>(options_.host, options_.port, *identity_, *router_))
{
}

Collector::~Collector() = default;

unsigned short Collector::port() const
{
    return server_->port();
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

std::string Collector::caCertificatePem() const
{
    return identity_->caCertificatePem();
}

void Collector::writeCaFile(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << identity_->caCertificatePem();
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
    return log_->counts().refused;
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
    router_->setEventsFault(FaultSetting{fault, status, delay});
    server_->recheckHeld();
}

void Collector::setConfigFault(Fault fault, int status, std::chrono::milliseconds delay)
{
    router_->setConfigFault(FaultSetting{fault, status, delay});
    server_->recheckHeld();
}

}  // namespace krprax::collector
