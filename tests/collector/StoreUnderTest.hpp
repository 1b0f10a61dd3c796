// SPDX-License-Identifier: MIT
// The store a test runs on, as a parameter: SQLite, or PostgreSQL on the program's own
// server (started on first use, stopped after the last test). A PostgreSQL case skips,
// naming the package, where the server is not installed.
#pragma once

#include "support/PostgresServer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace krprax::collector::test {

enum class StoreKind { Sqlite, Postgres };

std::string storeKindName(const ::testing::TestParamInfo<StoreKind>& info);

// The program's PostgreSQL server; nullptr where it is not installed. Throws where it is
// installed but cannot start.
const krprax::test::PostgresServer* testPostgres();

// A database of the running test's own: a SQLite file (removed after) or a new PostgreSQL
// database. Its --db value is `db()`.
class TestDatabase {
public:
    explicit TestDatabase(StoreKind kind);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;
    const std::string& db() const { return db_; }
    // Runs statements on it as another program would, outside the store.
    void execute(const std::string& sql) const;

private:
    StoreKind kind_;
    std::string db_;
};

}  // namespace krprax::collector::test

// At the start of a test on `kind`: skips where that store cannot be had.
#define KRPRAX_SKIP_WITHOUT(kind)                                                                                      \
    do {                                                                                                               \
        if ((kind) == ::krprax::collector::test::StoreKind::Postgres &&                                                \
            ::krprax::collector::test::testPostgres() == nullptr)                                                      \
            GTEST_SKIP() << ::krprax::test::postgresMissing;                                                           \
    } while (false)

#define KRPRAX_EACH_STORE(suite)                                                                                       \
    INSTANTIATE_TEST_SUITE_P(Stores, suite,                                                                            \
                             ::testing::Values(::krprax::collector::test::StoreKind::Sqlite,                           \
                                               ::krprax::collector::test::StoreKind::Postgres),                        \
                             ::krprax::collector::test::storeKindName)
