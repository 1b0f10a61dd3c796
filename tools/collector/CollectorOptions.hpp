// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace krprax::collector {

struct CollectorOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 0;  // 0: any free port
    // PEM files of the server certificate, its key and the CA that signed it; all empty:
    // a server certificate naming `host` and localhost, made at start and signed by the
    // collector's CA.
    std::string certFile, keyFile, caFile;
    // Where the collector keeps its CA, the CA's key and the web view's secret across
    // starts; empty: in the folder DATABASE.identity beside a SQLite file, and nowhere (made
    // anew at each start) for ":memory:" or PostgreSQL. `newIdentity` replaces what is kept.
    std::string stateDir;
    bool newIdentity = false;
    // The SQLite file that keeps the records across restarts; ":memory:" keeps them only
    // as long as the collector lives.
    std::string database = ":memory:";
    // The longest wait of one store call (SQLite's write lock, a PostgreSQL statement, lock
    // or silent server) before the batch fails and its requests are answered 503.
    std::chrono::milliseconds storeLockWait = std::chrono::seconds(5);
    // Records waiting beyond the batch being committed; past it, connections read nothing.
    std::size_t storeQueue = 256;
    // From a request's first byte to its last; 0: HttpsServer::requestTimeout. Shorter for
    // tests that meet it.
    std::chrono::milliseconds requestTimeout{0};
    // Threads answering the connections; 0: HttpsServer's choice (up to its maxThreads, no
    // more than the cores). Each keeps a heap arena of its own, which a test measuring the
    // memory of what posts to the collector in its process may do without.
    unsigned serverThreads = 0;
};

}  // namespace krprax::collector
