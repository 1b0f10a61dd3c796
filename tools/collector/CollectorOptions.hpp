// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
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
    // How long storing waits for another writer of the same file before the record fails.
    std::chrono::milliseconds storeLockWait = std::chrono::seconds(5);
};

}  // namespace krprax::collector
