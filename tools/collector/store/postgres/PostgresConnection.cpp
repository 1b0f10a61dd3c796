// SPDX-License-Identifier: MIT
#include "collector/store/postgres/PostgresConnection.hpp"

#include <poll.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace krprax::collector {
namespace {

constexpr int rowsPerFetch = 64;
constexpr int pipelineDepth = 64;  // statements sent ahead of their answers, at most
constexpr Oid byteaType = 17;      // pg_type.oid of BYTEA, fixed since the first release
const std::string cursorName = "krprax_rows";

// libpq's messages run over several lines, indented; the collector says one line.
std::string oneLine(const char* message)
{
    std::string line;
    for (const char* at = message ? message : ""; *at != '\0'; ++at) {
        const bool space = *at == '\n' || *at == '\t' || *at == '\r';
        if (!space)
            line += *at;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// `wait` bounds every wait for the server: connecting (in whole seconds, at least 2, as
// libpq counts), a lock (lock_timeout), a statement (statement_timeout, enforced by the
// server), and the socket itself (tcp_user_timeout, for a peer that no longer acknowledges).
// A server that is silent while its kernel still acknowledges is caught by waitFor().
PGconn* connect(const std::string& uri, const std::string& name, std::chrono::milliseconds wait)
{
    // Keywords before dbname are defaults: the URI, expanded in dbname's place, sets its own.
    const std::string milliseconds = std::to_string(wait.count());
    const std::string seconds = std::to_string(std::max<long long>(2, (wait.count() + 999) / 1000));
    const std::string options = "-c lock_timeout=" + milliseconds + " -c statement_timeout=" + milliseconds;
    // clang-format off
    const std::array<const char*, 7> keywords{
        "connect_timeout", "tcp_user_timeout", "options", "fallback_application_name", "dbname", "client_encoding",
        nullptr};
    const std::array<const char*, 7> values{
        seconds.c_str(), milliseconds.c_str(), options.c_str(), "prax-collector", uri.c_str(), "UTF8",
        nullptr};
    // clang-format on
    PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (connection == nullptr)
        throw std::runtime_error("cannot connect to the database " + name + ": out of memory");
    if (PQstatus(connection) != CONNECTION_OK || PQsetnonblocking(connection, 1) != 0) {
        std::string message = oneLine(PQerrorMessage(connection));
        PQfinish(connection);
        throw std::runtime_error("cannot connect to the database " + name + ": " + message);
    }
    return connection;
}

class PostgresRow : public SqlRow {
public:
    // Borrows the result without owning it: a row is valid during the visitor's call and must not
    // be kept beyond it.
    PostgresRow(const PGresult* result, int row) : result_(result), row_(row) {}
    bool isNull(int column) const override { return PQgetisnull(result_, row_, column) == 1; }
    std::string text(int column) const override
    {
        // A NULL has length 0 here and so reads as an empty string; isNull() tells the two apart.
        const char* value = PQgetvalue(result_, row_, column);
        const auto length = static_cast<std::size_t>(PQgetlength(result_, row_, column));
        if (PQftype(result_, column) != byteaType)
            return std::string(value, length);
        return fromHex(value, length);
    }
    std::int64_t integer(int column) const override
    {
        std::int64_t number = 0;
        const char* value = PQgetvalue(result_, row_, column);
        // Parsing stops at the first character that is no part of an integer, so "12.7" gives 12.
        // A number too large for 64 bits leaves the 0 in place.
        std::from_chars(value, value + PQgetlength(result_, row_, column), number);
        return number;  // NULL reads as 0; a NUMERIC's fraction is cut off
    }
    double real(int column) const override
    {
        double number = 0;
        const char* value = PQgetvalue(result_, row_, column);
        std::from_chars(value, value + PQgetlength(result_, row_, column), number);
        return number;
    }

private:
    // BYTEA as text: "\x" and two hex digits a byte (bytea_output = hex, the default).
    static std::string fromHex(const char* value, std::size_t length)
    {
        std::string bytes;
        // Text without the hex prefix is handed back unchanged instead of being decoded into
        // garbage.
        if (length < 2 || value[0] != '\\' || value[1] != 'x')
            return std::string(value, length);
        bytes.reserve((length - 2) / 2);
        // Setting bit 0x20 makes a letter lower case, so 'A' and 'a' both give 10. For "\x4a" the
        // digits are 4 and 10, and 4 << 4 | 10 is 74, the byte 'J'.
        auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        for (std::size_t at = 2; at + 1 < length; at += 2)
            bytes += static_cast<char>(digit(value[at]) << 4 | digit(value[at + 1]));
        return bytes;
    }

    const PGresult* result_;
    int row_;
};

// The parameters as libpq takes them; the texts of numbers live here for the call.
class Parameters {
public:
    // The texts and bytes stay the caller's and are only pointed to, so they must outlive this
    // object.
    explicit Parameters(SqlParameters parameters)
    {
        // Growing the vector would move the strings, and a short string keeps its characters
        // inside itself, so pointers already pushed would dangle.
        numbers_.reserve(parameters.size());
        for (const auto& parameter : parameters)
            add(parameter);
    }
    int count() const { return static_cast<int>(values_.size()); }
    const char* const* values() const { return values_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

private:
    void add(const SqlValue& parameter)
    {
        std::visit(
            [&](const auto& held) {
                using Held = std::decay_t<decltype(held)>;
                if constexpr (std::is_same_v<Held, std::nullptr_t>) {
                    // A null pointer is how libpq takes SQL NULL; length and format do not matter
                    // then.
                    push(nullptr, 0, 0);
                } else if constexpr (std::is_same_v<Held, std::string_view>) {
                    // An empty view may hold a null pointer, which libpq would send as NULL. A
                    // non-null pointer with length 0 keeps it an empty value.
                    push(held.empty() ? "" : held.data(), held.size(), 1);
                } else if constexpr (std::is_same_v<Held, SqlBytes>) {
                    push(held.bytes.empty() ? "" : held.bytes.data(), held.bytes.size(), 1);
                } else {
                    // 32 characters are enough: a 64-bit integer needs at most 20, sign included.
                    std::array<char, 32> text{};
                    auto end = std::to_chars(text.data(), text.data() + text.size(), held).ptr;
                    numbers_.emplace_back(text.data(), end);
                    // In text format libpq reads up to the terminating NUL and ignores the length,
                    // hence the 0.
                    push(numbers_.back().c_str(), 0, 0);
                }
            },
            parameter);
    }
    void push(const char* value, std::size_t length, int format)
    {
        values_.push_back(value);
        lengths_.push_back(static_cast<int>(length));
        formats_.push_back(format);
    }

    std::vector<std::string> numbers_;  // reserved: the pointers to them stay valid
    std::vector<const char*> values_;
    std::vector<int> lengths_, formats_;
};

// goOn is passed by reference so that stream() learns that the visitor has had enough and stops
// fetching.
void visitRows(const PGresult* result, const SqlConnection::RowVisitor& visit, bool& goOn)
{
    for (int row = 0, rows = PQntuples(result); goOn && row < rows; ++row)
        goOn = visit(PostgresRow(result, row));
}

}  // namespace

PostgresConnection::PostgresConnection(const std::string& uri, std::string name, std::chrono::milliseconds wait)
    : name_(std::move(name)), wait_(wait), connection_(connect(uri, name_, wait), &PQfinish)
{
}

void PostgresConnection::waitFor(short events)
{
    pollfd socket{PQsocket(connection_.get()), events, 0};
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready =
            socket.fd < 0 ? -1 : ::poll(&socket, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready > 0)
            return;
        if (ready < 0 && errno == EINTR)
            continue;
        // What the server does with the statement is unknown: the connection is dropped,
        // and opened again before the next call.
        lost_ = true;
        throw std::runtime_error("store: the database " + name_ + " did not answer within " +
                                 std::to_string(wait_.count()) + " ms");
    }
}

void PostgresConnection::flushAll()
{
    for (;;) {
        const int left = PQflush(connection_.get());
        if (left == 0)
            return;
        if (left < 0)
            throw std::runtime_error("store: cannot send to " + name_ + ": " +
                                     oneLine(PQerrorMessage(connection_.get())));
        // The server may be waiting for its answers to be read before it reads on.
        waitFor(POLLIN | POLLOUT);
        if (PQconsumeInput(connection_.get()) != 1)
            throw std::runtime_error("store: cannot read from " + name_ + ": " +
                                     oneLine(PQerrorMessage(connection_.get())));
    }
}

PGresult* PostgresConnection::nextResult()
{
    flushAll();
    while (PQisBusy(connection_.get()) == 1) {
        waitFor(POLLIN);
        if (PQconsumeInput(connection_.get()) != 1)
            break;  // PQgetResult tells the failure
    }
    return PQgetResult(connection_.get());
}

PGresult* PostgresConnection::exec(int sentOk)
{
    if (sentOk != 1)
        return nullptr;  // check() tells PQerrorMessage
    // As PQexec: the first failure, or else the last result.
    Result kept(nullptr, &PQclear);
    auto failed = [](const PGresult* result) {
        const auto status = PQresultStatus(result);
        return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    };
    while (PGresult* result = nextResult()) {
        if (kept && failed(kept.get()))
            PQclear(result);
        else
            kept.reset(result);
    }
    return kept.release();
}

PGresult* PostgresConnection::exec(const char* sql)
{
    return exec(PQsendQuery(connection_.get(), sql));
}

// Takes ownership of the result at once, so it is freed on the throwing path too. A null result
// means libpq had none to give, and the reason is then on the connection. `what` completes the
// phrase "cannot ...".
PostgresConnection::Result PostgresConnection::check(PGresult* result, const char* what)
{
    Result held(result, &PQclear);
    const auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return held;
    const std::string message = oneLine(result ? PQresultErrorMessage(result) : PQerrorMessage(connection_.get()));
    throw std::runtime_error(std::string("store: cannot ") + what + " in " + name_ + ": " + message);
}

void PostgresConnection::reconnectIfBroken()
{
    if (!lost_ && PQstatus(connection_.get()) != CONNECTION_BAD)
        return;
    prepared_.clear();  // gone with the session
    preparedInPipeline_.clear();
    pipelined_ = false;
    pending_ = 0;
    inTransaction_ = false;
    // Opened again without blocking, so that a silent server costs one bounded wait.
    lost_ = true;
    if (PQresetStart(connection_.get()) != 1)
        throw std::runtime_error("store: cannot reach the database " + name_ + ": " +
                                 oneLine(PQerrorMessage(connection_.get())));
    for (;;) {
        const auto state = PQresetPoll(connection_.get());
        if (state == PGRES_POLLING_OK)
            break;
        if (state == PGRES_POLLING_FAILED)
            throw std::runtime_error("store: cannot reach the database " + name_ + ": " +
                                     oneLine(PQerrorMessage(connection_.get())));
        waitFor(state == PGRES_POLLING_READING ? POLLIN : POLLOUT);
    }
    if (PQsetnonblocking(connection_.get(), 1) != 0)
        throw std::runtime_error("store: cannot reach the database " + name_ + ": " +
                                 oneLine(PQerrorMessage(connection_.get())));
    lost_ = false;
}

std::string PostgresConnection::preparedName(const std::string& sql)
{
    auto found = prepared_.find(sql);
    if (found != prepared_.end())
        return found->second;
    std::string statement = "krprax_" + std::to_string(++statementsMade_);
    // The parameters' types are the server's to infer from where they stand.
    check(exec(PQsendPrepare(connection_.get(), statement.c_str(), sql.c_str(), 0, nullptr)), "prepare a query");
    prepared_.emplace(sql, statement);
    return statement;
}

void PostgresConnection::run(const std::string& sql, SqlParameters parameters, const RowVisitor& visit)
{
    if (!inTransaction_) {
        reconnectIfBroken();
        const std::string statement = preparedName(sql);
        Parameters bound(parameters);
        Result result = check(exec(PQsendQueryPrepared(connection_.get(), statement.c_str(), bound.count(),
                                                       bound.values(), bound.lengths(), bound.formats(), 0)),
                              "run a query");
        bool goOn = true;
        if (visit)
            visitRows(result.get(), visit, goOn);
        return;
    }
    // In a transaction the statements go out without waiting for each answer; the answers
    // are read where a row is wanted, every pipelineDepth statements, and at commit.
    if (!pipelined_) {
        if (PQenterPipelineMode(connection_.get()) != 1)
            throw std::runtime_error("store: cannot send queries in a row to " + name_ + ": " +
                                     oneLine(PQerrorMessage(connection_.get())));
        pipelined_ = true;
    }
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        const std::string statement = "krprax_" + std::to_string(++statementsMade_);
        sent(PQsendPrepare(connection_.get(), statement.c_str(), sql.c_str(), 0, nullptr));
        found = prepared_.emplace(sql, statement).first;
        preparedInPipeline_.push_back(sql);
    }
    Parameters bound(parameters);
    sent(PQsendQueryPrepared(connection_.get(), found->second.c_str(), bound.count(), bound.values(), bound.lengths(),
                             bound.formats(), 0));
    if (visit || pending_ >= pipelineDepth) {
        sent(PQsendFlushRequest(connection_.get()));
        --pending_;  // a flush request has no answer
        readAnswers(visit);
    }
}

// Takes the return value of a PQsend call, where 1 means queued, and counts one more answer to
// read. The message is copied first because leaving the pipeline makes further libpq calls that
// can replace it.
void PostgresConnection::sent(int accepted)
{
    if (accepted != 1) {
        const std::string message = oneLine(PQerrorMessage(connection_.get()));
        leavePipeline();
        throw std::runtime_error("store: cannot send a query to " + name_ + ": " + message);
    }
    ++pending_;
}

void PostgresConnection::readAnswers(const RowVisitor& visit)
{
    std::string failure;
    for (; pending_ > 0; --pending_) {
        while (PGresult* answer = nextResult()) {
            Result held(answer, &PQclear);
            const auto status = PQresultStatus(answer);
            if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
                bool goOn = true;
                if (pending_ == 1 && visit)
                    visitRows(answer, visit, goOn);
            } else if (failure.empty()) {
                failure = status == PGRES_PIPELINE_ABORTED ? "an earlier query failed"
                                                           : oneLine(PQresultErrorMessage(answer));
            }
        }
        if (PQstatus(connection_.get()) == CONNECTION_BAD) {
            failure = failure.empty() ? "the connection was lost" : failure;
            pending_ = 0;
            break;
        }
    }
    if (!failure.empty()) {
        leavePipeline();
        throw std::runtime_error("store: cannot run a query in " + name_ + ": " + failure);
    }
}

// Reads what is left to read, up to a synchronisation point, and goes back to one query
// at a time; the transaction stays open (or failed, for the caller to roll back).
void PostgresConnection::leavePipeline()
{
    if (!pipelined_)
        return;
    pipelined_ = false;
    try {
        if (!lost_ && PQstatus(connection_.get()) != CONNECTION_BAD && PQpipelineSync(connection_.get()) == 1) {
            for (; pending_ > 0; --pending_)
                while (PGresult* answer = nextResult())
                    PQclear(answer);
            if (PGresult* sync = nextResult())
                PQclear(sync);
        }
    } catch (const std::exception&) {
        // Silent: the connection is given up (lost_), and its pipeline with it.
    }
    pending_ = 0;
    if (!lost_)
        PQexitPipelineMode(connection_.get());
}

void PostgresConnection::stream(const std::string& sql, SqlParameters parameters, const RowVisitor& visit)
{
    // A cursor lives in a transaction: a read of its own, or the caller's.
    const bool own = !inTransaction_;
    finishPipeline();
    if (own) {
        reconnectIfBroken();
        check(exec("BEGIN READ ONLY"), "begin a read");
    }
    try {
        Parameters bound(parameters);
        check(exec(PQsendQueryParams(connection_.get(),
                                     ("DECLARE " + cursorName + " NO SCROLL CURSOR FOR " + sql).c_str(), bound.count(),
                                     nullptr, bound.values(), bound.lengths(), bound.formats(), 0)),
              "run a query");
        const std::string fetch = "FETCH " + std::to_string(rowsPerFetch) + " FROM " + cursorName;
        for (bool goOn = true; goOn;) {
            Result rows = check(exec(fetch.c_str()), "read rows");
            visitRows(rows.get(), visit, goOn);
            goOn = goOn && PQntuples(rows.get()) == rowsPerFetch;
        }
        check(exec(("CLOSE " + cursorName).c_str()), "end a read");
        if (own)
            check(exec("COMMIT"), "end a read");
    } catch (...) {
        if (own && !lost_) {
            try {
                PQclear(exec("ROLLBACK"));
            } catch (const std::exception&) {
                // Lost on the way: the next call opens the connection again.
            }
        }
        throw;
    }
}

void PostgresConnection::execute(const std::string& sql)
{
    if (!inTransaction_)
        reconnectIfBroken();
    finishPipeline();
    check(exec(sql.c_str()), "change the schema");
}

void PostgresConnection::begin()
{
    reconnectIfBroken();
    check(exec("BEGIN"), "begin a transaction");
    inTransaction_ = true;
}

void PostgresConnection::commit()
{
    finishPipeline();
    inTransaction_ = false;
    Result result = check(exec("COMMIT"), "commit");
    // A transaction that failed earlier answers COMMIT with ROLLBACK, and no error.
    if (std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
        throw std::runtime_error("store: cannot commit in " + name_ + ": the transaction was rolled back");
}

void PostgresConnection::rollback()
{
    forgetPreparedInPipeline();
    leavePipeline();
    inTransaction_ = false;
    if (lost_)
        return;  // the server rolls back a transaction whose connection is gone
    check(exec("ROLLBACK"), "roll back");
}

// Reads every answer still to come, throwing for the first failure.
void PostgresConnection::finishPipeline()
{
    if (!pipelined_)
        return;
    try {
        sent(PQsendFlushRequest(connection_.get()));
        // With nothing pending the count goes from 0 to 1 and back, and readAnswers has nothing to
        // read.
        --pending_;  // a flush request has no answer
        readAnswers({});
    } catch (...) {
        forgetPreparedInPipeline();
        throw;
    }
    leavePipeline();
    // Every answer was good, so these statements are known to exist and stay in prepared_.
    preparedInPipeline_.clear();
}

// A statement prepared in a pipeline that failed may never have been made.
void PostgresConnection::forgetPreparedInPipeline()
{
    for (const auto& sql : preparedInPipeline_)
        prepared_.erase(sql);
    preparedInPipeline_.clear();
}

void PostgresConnection::checkWritable()
{
    // Both start false, so an answer without a row would be refused as lacking the privileges. MIN
    // makes one table without INSERT or DELETE enough to give 0.
    bool readOnly = false, mayInsert = false;
    run("SELECT CASE WHEN current_setting('transaction_read_only') = 'on' THEN 1 ELSE 0 END,"
        " MIN(CASE WHEN has_table_privilege(t, 'INSERT') AND has_table_privilege(t, 'DELETE') THEN 1 ELSE 0 END)"
        " FROM unnest(CAST(ARRAY['requests', 'events', 'event_facts', 'products', 'timings', 'functions',"
        " 'problems'] AS TEXT[])) AS t",
        {}, [&](const SqlRow& row) {
            readOnly = row.integer(0) == 1;
            mayInsert = row.integer(1) == 1;
            return false;
        });
    if (readOnly)
        throw std::runtime_error("the server takes no writes (transaction_read_only is on)");
    if (!mayInsert)
        throw std::runtime_error("its user may not insert into and delete from the store's tables");
}

std::size_t PostgresConnection::otherClients()
{
    // Every collector names itself so (fallback_application_name above); this connection
    // is left out, the same program's other one is not, so the caller subtracts it.
    std::size_t clients = 0;
    run("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
        " AND application_name = 'prax-collector' AND pid <> pg_backend_pid()",
        {}, [&](const SqlRow& row) {
            clients = static_cast<std::size_t>(row.integer(0));
            return false;
        });
    return clients;
}

}  // namespace krprax::collector
