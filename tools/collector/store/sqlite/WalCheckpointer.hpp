// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/sqlite/SqliteDatabase.hpp"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace krprax::collector {

// Copies the pages of a file's write-ahead log into the file on a connection and thread of
// its own, so that the writer's commits do not wait for it (docs/collector-store.md says
// what that wait cost). After each commit of `writer` (on the writer's thread, in its
// COMMIT) the thread is woken once every backgroundPages pages; it copies what is
// committed, without taking the write lock (a passive checkpoint). The log starts over
// only once all of it is copied at a commit, which copies made beside a writer that goes
// on writing never catch up with: so once the log holds walCheckpointPages pages, the
// writer copies what the thread has not yet, a few pages with their sync, in its COMMIT,
// once the thread's copy under way (about backgroundPages pages) is done.
class WalCheckpointer {
public:
    static constexpr int walCheckpointPages = 10'000;
    static constexpr int backgroundPages = 1'000;

    // `writer` is the connection that commits to `path`; it outlives this. `lockWait` is
    // how long opening may wait for another opener turning the file to WAL. Other page
    // counts are for tests.
    WalCheckpointer(sqlite3* writer, const std::string& path, std::chrono::milliseconds lockWait,
                    int logPages = walCheckpointPages, int wakePages = backgroundPages);
    // Stops the thread and leaves the writer's commits as they were without it.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

private:
    static int committed(void* self, sqlite3* writer, const char* schema, int pages);
    void run();

    sqlite3* writer_;
    const int logPages_, wakePages_;
    SqliteDatabase database_;
    int pagesAtLastWake_ = 0;  // the writer's thread only
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    bool wanted_ = false, copying_ = false, stopping_ = false;
    std::thread thread_;
};

}  // namespace krprax::collector
