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
    // `uri` as the user gave it; `name` the same without its password, for messages. Each
    // wait for the server (connecting, a lock, a statement, the socket) ends after `wait`
    // (connecting: where the URI sets no connect_timeout), and the call fails; a connection
    // that went silent is dropped and opened again before the next call. Throws
    // std::runtime_error naming the database.
    PostgresConnection(const std::string& uri, std::string name, std::chrono::milliseconds wait);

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
    // The socket ready for `events` within wait_, or the connection given up and a throw.
    void waitFor(short events);
    void flushAll();
    // As PQgetResult, the connection being non-blocking: bounded by wait_.
    PGresult* nextResult();
    // As PQexec, after a PQsend... call that returned `sentOk`.
    PGresult* exec(int sentOk);
    PGresult* exec(const char* sql);
    std::string preparedName(const std::string& sql);
    void sent(int accepted);
    void readAnswers(const RowVisitor& visit);
    void finishPipeline();
    void leavePipeline();
    void forgetPreparedInPipeline();

    std::string name_;
    std::chrono::milliseconds wait_;
    bool lost_ = false;  // gave up waiting: to be opened again
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection_;
    std::unordered_map<std::string, std::string> prepared_;  // SQL -> statement name
    std::vector<std::string> preparedInPipeline_;            // not known to exist before its answer
    std::size_t statementsMade_ = 0;                         // names are never reused
    bool inTransaction_ = false, pipelined_ = false;
    int pending_ = 0;  // answers still to read
};

}  // namespace krprax::collector
