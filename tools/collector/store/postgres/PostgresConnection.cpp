// SPDX-License-Identifier: MIT
#include "collector/store/postgres/PostgresConnection.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

namespace krprax::collector {
namespace {

constexpr const char* connectTimeoutSeconds = "10";
constexpr const char* silentServerMilliseconds = "10000";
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

PGconn* connect(const std::string& uri, const std::string& name, std::chrono::milliseconds lockWait)
{
    // Keywords before dbname are defaults: the URI, expanded in dbname's place, sets its own.
    // A server gone silent fails a call after tcp_user_timeout rather than TCP's minutes.
    const std::string options = "-c lock_timeout=" + std::to_string(lockWait.count());
    // clang-format off
    const std::array<const char*, 7> keywords{
        "connect_timeout", "tcp_user_timeout", "options", "fallback_application_name", "dbname", "client_encoding",
        nullptr};
    const std::array<const char*, 7> values{
        connectTimeoutSeconds, silentServerMilliseconds, options.c_str(), "prax-collector", uri.c_str(), "UTF8",
        nullptr};
    // clang-format on
    PGconn* connection = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (connection == nullptr)
        throw std::runtime_error("cannot connect to the database " + name + ": out of memory");
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string message = oneLine(PQerrorMessage(connection));
        PQfinish(connection);
        throw std::runtime_error("cannot connect to the database " + name + ": " + message);
    }
    return connection;
}

class PostgresRow : public SqlRow {
public:
    PostgresRow(const PGresult* result, int row) : result_(result), row_(row) {}
    bool isNull(int column) const override { return PQgetisnull(result_, row_, column) == 1; }
    std::string text(int column) const override
    {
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
        if (length < 2 || value[0] != '\\' || value[1] != 'x')
            return std::string(value, length);
        bytes.reserve((length - 2) / 2);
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
    explicit Parameters(SqlParameters parameters)
    {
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
                    push(nullptr, 0, 0);
                } else if constexpr (std::is_same_v<Held, std::string_view>) {
                    push(held.empty() ? "" : held.data(), held.size(), 1);
                } else if constexpr (std::is_same_v<Held, SqlBytes>) {
                    push(held.bytes.empty() ? "" : held.bytes.data(), held.bytes.size(), 1);
                } else {
                    std::array<char, 32> text{};
                    auto end = std::to_chars(text.data(), text.data() + text.size(), held).ptr;
                    numbers_.emplace_back(text.data(), end);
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

void visitRows(const PGresult* result, const SqlConnection::RowVisitor& visit, bool& goOn)
{
    for (int row = 0, rows = PQntuples(result); goOn && row < rows; ++row)
        goOn = visit(PostgresRow(result, row));
}

}  // namespace

PostgresConnection::PostgresConnection(const std::string& uri, std::string name, std::chrono::milliseconds lockWait)
    : name_(std::move(name)), connection_(connect(uri, name_, lockWait), &PQfinish)
{
}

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
    if (PQstatus(connection_.get()) != CONNECTION_BAD)
        return;
    prepared_.clear();  // gone with the session
    preparedInPipeline_.clear();
    pipelined_ = false;
    pending_ = 0;
    PQreset(connection_.get());
    if (PQstatus(connection_.get()) != CONNECTION_OK)
        throw std::runtime_error("store: cannot reach the database " + name_ + ": " +
                                 oneLine(PQerrorMessage(connection_.get())));
}

std::string PostgresConnection::preparedName(const std::string& sql)
{
    auto found = prepared_.find(sql);
    if (found != prepared_.end())
        return found->second;
    std::string statement = "krprax_" + std::to_string(++statementsMade_);
    // The parameters' types are the server's to infer from where they stand.
    check(PQprepare(connection_.get(), statement.c_str(), sql.c_str(), 0, nullptr), "prepare a query");
    prepared_.emplace(sql, statement);
    return statement;
}

void PostgresConnection::run(const std::string& sql, SqlParameters parameters, const RowVisitor& visit)
{
    if (!inTransaction_) {
        reconnectIfBroken();
        const std::string statement = preparedName(sql);
        Parameters bound(parameters);
        Result result = check(PQexecPrepared(connection_.get(), statement.c_str(), bound.count(), bound.values(),
                                             bound.lengths(), bound.formats(), 0),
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
        while (PGresult* answer = PQgetResult(connection_.get())) {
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
    if (PQstatus(connection_.get()) != CONNECTION_BAD && PQpipelineSync(connection_.get()) == 1) {
        for (; pending_ > 0; --pending_)
            while (PGresult* answer = PQgetResult(connection_.get()))
                PQclear(answer);
        if (PGresult* sync = PQgetResult(connection_.get()))
            PQclear(sync);
    }
    pending_ = 0;
    PQexitPipelineMode(connection_.get());
}

void PostgresConnection::stream(const std::string& sql, SqlParameters parameters, const RowVisitor& visit)
{
    // A cursor lives in a transaction: a read of its own, or the caller's.
    const bool own = !inTransaction_;
    finishPipeline();
    if (own) {
        reconnectIfBroken();
        check(PQexec(connection_.get(), "BEGIN READ ONLY"), "begin a read");
    }
    try {
        Parameters bound(parameters);
        check(PQexecParams(connection_.get(), ("DECLARE " + cursorName + " NO SCROLL CURSOR FOR " + sql).c_str(),
                           bound.count(), nullptr, bound.values(), bound.lengths(), bound.formats(), 0),
              "run a query");
        const std::string fetch = "FETCH " + std::to_string(rowsPerFetch) + " FROM " + cursorName;
        for (bool goOn = true; goOn;) {
            Result rows = check(PQexec(connection_.get(), fetch.c_str()), "read rows");
            visitRows(rows.get(), visit, goOn);
            goOn = goOn && PQntuples(rows.get()) == rowsPerFetch;
        }
        check(PQexec(connection_.get(), ("CLOSE " + cursorName).c_str()), "end a read");
        if (own)
            check(PQexec(connection_.get(), "COMMIT"), "end a read");
    } catch (...) {
        if (own)
            PQclear(PQexec(connection_.get(), "ROLLBACK"));
        throw;
    }
}

void PostgresConnection::execute(const std::string& sql)
{
    if (!inTransaction_)
        reconnectIfBroken();
    finishPipeline();
    check(PQexec(connection_.get(), sql.c_str()), "change the schema");
}

void PostgresConnection::begin()
{
    reconnectIfBroken();
    check(PQexec(connection_.get(), "BEGIN"), "begin a transaction");
    inTransaction_ = true;
}

void PostgresConnection::commit()
{
    finishPipeline();
    inTransaction_ = false;
    Result result = check(PQexec(connection_.get(), "COMMIT"), "commit");
    // A transaction that failed earlier answers COMMIT with ROLLBACK, and no error.
    if (std::strcmp(PQcmdStatus(result.get()), "COMMIT") != 0)
        throw std::runtime_error("store: cannot commit in " + name_ + ": the transaction was rolled back");
}

void PostgresConnection::rollback()
{
    forgetPreparedInPipeline();
    leavePipeline();
    inTransaction_ = false;
    check(PQexec(connection_.get(), "ROLLBACK"), "roll back");
}

// Reads every answer still to come, throwing for the first failure.
void PostgresConnection::finishPipeline()
{
    if (!pipelined_)
        return;
    try {
        sent(PQsendFlushRequest(connection_.get()));
        --pending_;  // a flush request has no answer
        readAnswers({});
    } catch (...) {
        forgetPreparedInPipeline();
        throw;
    }
    leavePipeline();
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
