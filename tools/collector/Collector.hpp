// SPDX-License-Identifier: MIT
#pragma once

// The local collection and configuration service: an HTTPS server on loopback that takes
// event envelopes ("POST /udc/service/v1/events") and answers configuration requests
// ("GET /praxws/service/v1/kavlor/prax"), answers any other path 404 (storing it as refused), records what it received
// in its store, shows it live on a web page at viewUrl() (which carries the secret the view asks for), and can be told
// to misbehave. A request is answered once its record is committed (a record that cannot be stored is answered 503);
// the readers below first wait for what was queued before them.

#include "collector/CollectorOptions.hpp"
#include "collector/Fault.hpp"
#include "collector/identity/KeptIdentity.hpp"
#include "collector/records/ReceivedEvent.hpp"
#include "collector/records/ReceivedRequest.hpp"
#include "collector/records/Record.hpp"
#include "collector/records/decodeEnvelope.hpp"
#include "collector/server/OpenSslReady.hpp"
#include "collector/store/CollectorStore.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace krprax::collector {

class HttpsServer;
class RequestLog;
class RequestRouter;
class WebView;

class Collector {
public:
    // Listening (on its own thread) once constructed; throws if it cannot listen.
    explicit Collector(CollectorOptions options = {});
    // Stops promptly, closing every connection, held requests included, and stores every
    // record answered.
    ~Collector();
    // What the destructor does, for a caller that reports afterwards. Nothing more is served.
    void stop();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    unsigned short port() const;
    std::string baseUrl() const;      // https://HOST:PORT
    std::string udcBaseUrl() const;   // baseUrl() + "/udc/service/v1"
    std::string praxBaseUrl() const;  // baseUrl() + "/praxws/service/v1"
    // baseUrl() + resource, with the web view's secret added as ?token= (or &token=).
    std::string viewUrl(const std::string& resource = "/") const;
    std::string caCertificatePem() const;
    // Where the CA and the view's secret are kept across starts; empty when made for this run.
    const std::string& identityFolder() const;
    void writeCaFile(const std::string& path) const;

    // Read from the store: every envelope that decoded, also those answered with a fault.
    std::vector<ReceivedEvent> events() const;
    // Every request to the configuration endpoint, also those answered with a fault.
    std::vector<ReceivedRequest> configRequests() const;
    // Every request read, whatever its path and answer.
    std::vector<ReceivedRequest> requests() const;
    bool waitForEvents(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForConfigRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Stored requests that were refused: undecodable envelopes, unknown resources.
    std::size_t refusedRequests() const;
    // Accepted TCP connections, also refused ones and ones whose handshake failed.
    std::size_t connectionsAccepted() const;
    // Records that could not be stored, and stream readers cut off for falling behind.
    std::size_t storeFailures() const;
    std::size_t droppedStreamReaders() const;
    // Whether `count` stream readers were dropped within `timeout`.
    bool waitForDroppedStreamReaders(std::size_t count, std::chrono::milliseconds timeout) const;
    // Deletes the stored requests and events, forgets the connection count, and empties the
    // web view and every page open on it.
    void clear();
    // Deletes the requests and events received before `before`, with their facts, in
    // transactions of a few thousand records each; returns what was deleted. Once `stop`
    // is set, no further transaction begins.
    CollectorStore::Counts purge(std::chrono::system_clock::time_point before, const std::atomic<bool>* stop = nullptr);

    // Observers run on the store's writer thread, once the event or request is committed.
    void onEvent(std::function<void(const ReceivedEvent&)> observer);
    void onConfigRequest(std::function<void(const ReceivedRequest&)> observer);
    // Every stored record: events, configuration requests and refused requests, with its id.
    void onRecord(std::function<void(const Record&)> observer);
    // A record that could not be stored, with the reason; on the thread that found it out.
    void onStoreFailure(std::function<void(const Record&, const std::string& reason)> observer);

    // Answer of the configuration endpoint when no fault is set (default: 200, empty body).
    void setConfigResponse(int status, std::string body);
    // RefuseConnections closes every new connection while set on either endpoint, since the
    // endpoint is unknown before the request is read. Clearing Hold releases held requests.
    void setEventsFault(Fault fault, int status = 500, std::chrono::milliseconds delay = {});
    void setConfigFault(Fault fault, int status = 500, std::chrono::milliseconds delay = {});

private:
    OpenSslReady openSsl_;  // first: before anything here touches OpenSSL
    CollectorOptions options_;
    std::unique_ptr<RequestLog> log_;
    std::string identityFolder_;
    KeptIdentity kept_;
    std::unique_ptr<CertificateAuthority> identity_;
    std::unique_ptr<WebView> view_;
    std::unique_ptr<RequestRouter> router_;
    std::unique_ptr<HttpsServer> server_;  // stopped first, before what its sessions use
    unsigned short port_ = 0;
};

}  // namespace krprax::collector
