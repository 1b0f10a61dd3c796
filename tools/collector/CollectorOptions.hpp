// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>

namespace krprax::collector {

struct CollectorOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 0;  // 0: any free port
    // PEM files of the server certificate, its key and the CA that signed it; all empty:
    // a fresh CA and server certificate are generated in memory.
    std::string certFile, keyFile, caFile;
    // The SQLite file that keeps the records across restarts; ":memory:" keeps them only
    // as long as the collector lives.
    std::string database = ":memory:";
    // How long storing waits for another writer of the same file before the record fails.
    std::chrono::milliseconds storeLockWait = std::chrono::seconds(5);
};

}  // namespace krprax::collector
