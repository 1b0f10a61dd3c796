// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqlConnection.hpp"

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace krprax::collector {

// The store's connection to a PostgreSQL database through libpq. A statement run often is
// prepared on its first run and kept; in a transaction, statements are pipelined (sent
// without waiting for each answer, which is read where a row is wanted or at commit), so
// a batch costs a round trip a record rather than one a statement. A stream reads through
// a cursor a few rows at a time. Texts and bytes go as binary parameters (no NUL ends them), numbers as text, and
// every result comes as text, BYTEA decoded. A connection found broken is opened again
// before the next transaction or read (its statements prepared again); what failed is
// never run twice.
class PostgresConnection : public SqlConnection {
public:
    // `uri` as the user gave it; `name` the same without its password, for messages. Waits
    // at most `connectTimeout` where the URI sets none; a statement waits at most
    // `lockWait` for a lock. Throws std::runtime_error naming the database.
    PostgresConnection(const std::string& uri, std::string name, std::chrono::milliseconds lockWait);

    void run(const std::string& sql, SqlParameters parameters, const RowVisitor& visit = {}) override;
    void stream(const std::string& sql, SqlParameters parameters, const RowVisitor& visit) override;
    void execute(const std::string& sql) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    // Locks the store's tables for writing in a transaction it rolls back: refused for a
    // user without INSERT, or a server that only reads (a standby, read-only by default).
    void checkWritable() override;
    std::size_t otherClients() override;

private:
    using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;
    Result check(PGresult* result, const char* what);
    void reconnectIfBroken();
    std::string preparedName(const std::string& sql);
    void sent(int accepted);
    void readAnswers(const RowVisitor& visit);
    void finishPipeline();
    void leavePipeline();
    void forgetPreparedInPipeline();

    std::string name_;
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection_;
    std::unordered_map<std::string, std::string> prepared_;  // SQL -> statement name
    std::vector<std::string> preparedInPipeline_;            // not known to exist before its answer
    std::size_t statementsMade_ = 0;                         // names are never reused
    bool inTransaction_ = false, pipelined_ = false;
    int pending_ = 0;  // answers still to read
};

}  // namespace krprax::collector
