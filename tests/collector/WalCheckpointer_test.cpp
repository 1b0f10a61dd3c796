// SPDX-License-Identifier: MIT
// A write-ahead log checkpointed beside its writer stays bounded however long the writer
// goes on without a pause, and the file holds every row the writer committed.
#include "support/TemporaryFolder.hpp"

#include "collector/store/sqlite/SqliteDatabase.hpp"
#include "collector/store/sqlite/WalCheckpointer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace krprax::collector::test {
namespace {

TEST(WalCheckpointer, KeepsTheLogBoundedBesideAWriterThatNeverPausesAndLosesNoRow)
{
    krprax::test::TemporaryFolder folder;
    const std::string path = folder.file("log.sqlite");
    constexpr int logPages = 200, wakePages = 20, transactions = 2'000, rowsEach = 3;
    std::uintmax_t largestLog = 0;
    {
        SqliteDatabase writer(path);
        writer.prepare("PRAGMA journal_mode = WAL").step();
        writer.execute("PRAGMA synchronous = NORMAL");
        // As the store's: a transaction that begins while a checkpoint takes a lock of the
        // log's index for a moment waits for it.
        writer.execute("PRAGMA busy_timeout = 5000");
        writer.execute("CREATE TABLE rows (n INTEGER PRIMARY KEY, data BLOB)");
        WalCheckpointer checkpointer(writer.handle(), path, std::chrono::seconds(5), logPages, wakePages);
        for (int n = 0; n < transactions; ++n) {
            writer.execute("BEGIN IMMEDIATE");
            for (int row = 0; row < rowsEach; ++row)
                writer.execute("INSERT INTO rows (data) VALUES (randomblob(3000))");
            writer.execute("COMMIT");
            largestLog = std::max(largestLog, std::filesystem::file_size(path + "-wal"));
        }
        // Copied while the writer wrote: the file holds most rows before it closes.
        EXPECT_GT(std::filesystem::file_size(path), std::uintmax_t{transactions} * rowsEach * 3000 / 2);
    }
    // A page of 4 KiB and its frame header: the log once it reached logPages, and the
    // commit that took it there (a few pages); 20,000 were written in all.
    constexpr std::uintmax_t frameBytes = 4096 + 24;
    EXPECT_LT(largestLog, (logPages + 20) * frameBytes);
    SqliteDatabase reader(path);
    auto count = reader.prepare("SELECT count(*) FROM rows");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), transactions * rowsEach);
    auto integrity = reader.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(integrity.step());
    EXPECT_EQ(integrity.text(0), "ok");
}

}  // namespace
}  // namespace krprax::collector::test
