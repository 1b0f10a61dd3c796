// SPDX-License-Identifier: MIT
#include "collector/store/sqlite/WalCheckpointer.hpp"

#include <string>

namespace krprax::collector {

WalCheckpointer::WalCheckpointer(sqlite3* writer, const std::string& path, std::chrono::milliseconds lockWait,
                                 int logPages, int wakePages)
    : writer_(writer), logPages_(logPages), wakePages_(wakePages), database_(path)
{
    // Its first statement reads the schema, which another opener may hold for a moment.
    database_.execute("PRAGMA busy_timeout = " + std::to_string(lockWait.count()));
    // As the writer's: the log is synced before its pages are copied, the file after.
    database_.execute("PRAGMA synchronous = NORMAL");
    thread_ = std::thread([this] { run(); });
    // In place of SQLite's own checkpoint after a commit (wal_autocheckpoint).
    sqlite3_wal_hook(writer_, &WalCheckpointer::committed, this);
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_hook(writer_, nullptr, nullptr);
    sqlite3_wal_autocheckpoint(writer_, logPages_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

int WalCheckpointer::committed(void* self, sqlite3* writer, const char* schema, int pages)
{
    auto& checkpointer = *static_cast<WalCheckpointer*>(self);
    if (pages >= checkpointer.logPages_) {
        // Beside the thread's copy, this one would find the checkpoint busy, and the log
        // could grow for as long as the thread keeps copying.
        std::unique_lock<std::mutex> lock(checkpointer.mutex_);
        checkpointer.idle_.wait(lock, [&] { return !checkpointer.copying_; });
        checkpointer.wanted_ = false;
        sqlite3_wal_checkpoint_v2(writer, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (pages < checkpointer.pagesAtLastWake_)
        checkpointer.pagesAtLastWake_ = 0;  // the log started over
    if (pages - checkpointer.pagesAtLastWake_ < checkpointer.wakePages_)
        return SQLITE_OK;
    checkpointer.pagesAtLastWake_ = pages;
    {
        std::lock_guard<std::mutex> lock(checkpointer.mutex_);
        checkpointer.wanted_ = true;
    }
    checkpointer.wake_.notify_one();
    return SQLITE_OK;
}

void WalCheckpointer::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return wanted_ || stopping_; });
        if (stopping_)
            return;
        wanted_ = false;
        copying_ = true;
        lock.unlock();
        // A failure (busy beside another checkpoint, a full disk) leaves the pages in the
        // log, where they are as safe; the writer's own copy at logPages_ is next.
        sqlite3_wal_checkpoint_v2(database_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        copying_ = false;
        idle_.notify_all();
    }
}

}  // namespace krprax::collector
