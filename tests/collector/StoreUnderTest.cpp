// SPDX-License-Identifier: MIT
#include "StoreUnderTest.hpp"

#include "collector/store/sqlite/SqliteDatabase.hpp"

#include <libpq-fe.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace krprax::collector::test {
namespace {

using krprax::test::PostgresServer;

// Owns the server, so that it stops once every test is done, before the program ends.
class PostgresEnvironment : public ::testing::Environment {
public:
    const PostgresServer* server()
    {
        // The lookup for the installed programs runs once, so where they are missing server_ stays
        // null for the rest of the run. If starting the server throws, call_once leaves the flag
        // unset and the next caller tries again.
        std::call_once(started_, [this] {
            if (PostgresServer::findPrograms())
                server_ = std::make_unique<PostgresServer>();
        });
        return server_.get();
    }
    void TearDown() override { server_.reset(); }

private:
    std::once_flag started_;
    std::unique_ptr<PostgresServer> server_;
};

// GoogleTest owns and deletes the registered object; this pointer just gives testPostgres() a way
// to reach it.
PostgresEnvironment* const environment =
    static_cast<PostgresEnvironment*>(::testing::AddGlobalTestEnvironment(new PostgresEnvironment));

}  // namespace

std::string storeKindName(const ::testing::TestParamInfo<StoreKind>& info)
{
    return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
}

const PostgresServer* testPostgres()
{
    return environment->server();
}

TestDatabase::TestDatabase(StoreKind kind) : kind_(kind)
{
    static std::atomic<int> made{0};
    // The process id keeps test programs running side by side apart, the counter the databases
    // within one: the third made by process 4711 is test_4711_2.
    const std::string name = "test_" + std::to_string(::getpid()) + "_" + std::to_string(made.fetch_add(1));
    // testPostgres() is dereferenced unchecked, so a test has to pass KRPRAX_SKIP_WITHOUT before
    // it makes a Postgres database.
    if (kind == StoreKind::Postgres)
        db_ = testPostgres()->createDatabase(name);
    else
        db_ = ::testing::TempDir() + "collector-" + name + ".sqlite";
}

TestDatabase::~TestDatabase()
{
    if (kind_ == StoreKind::Sqlite) {
        // SQLite may have left its log and index files beside the database; remove() on a missing
        // file returns false and does not throw.
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(db_ + suffix);
        std::filesystem::remove_all(db_ + ".identity");
    }
}

}  // namespace krprax::collector::test

namespace krprax::collector::test {

void TestDatabase::execute(const std::string& sql) const
{
    if (kind_ == StoreKind::Sqlite) {
        SqliteDatabase(db_).execute(sql);
        return;
    }
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(db_.c_str()), &PQfinish);
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()), &PQclear);
    // A failed connection ends here too: PQexec then gives no usable result, whose status is
    // neither of these two.
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        throw std::runtime_error(sql + ": " + PQerrorMessage(connection.get()));
}

}  // namespace krprax::collector::test
