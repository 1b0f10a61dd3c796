// SPDX-License-Identifier: MIT
#include "collector/store/sqlite/SqliteConnection.hpp"

#include <stdexcept>

namespace krprax::collector {

void SqliteConnection::run(const std::string& sql, SqlParameters parameters, const RowVisitor& visit)
{
    auto found = statements_.find(sql);
    if (found == statements_.end())
        found = statements_.emplace(sql, database_.prepare(sql)).first;
    SqliteStatement& statement = found->second;
    // Reset also when a visit throws: a statement left stepping would hold its snapshot.
    // Texts are bound without a copy, as the parameters outlive the call.
    struct Reset {
        SqliteStatement& statement;
        ~Reset() { statement.reset(); }
    } reset{statement};
    int index = 1;
    for (const auto& parameter : parameters)
        statement.bindValue(index++, parameter);
    while (statement.step())
        if (visit && !visit(statement))
            break;
}

void SqliteConnection::stream(const std::string& sql, SqlParameters parameters, const RowVisitor& visit)
{
    run(sql, parameters, visit);
}

void SqliteConnection::execute(const std::string& sql)
{
    database_.execute(sql);
}

void SqliteConnection::begin()
{
    database_.execute("BEGIN IMMEDIATE");
}

void SqliteConnection::commit()
{
    database_.execute("COMMIT");
}

void SqliteConnection::rollback()
{
    database_.execute("ROLLBACK");
}

void SqliteConnection::checkWritable()
{
    if (database_.readOnly())
        throw std::runtime_error("the file is read-only");
    SqlTransaction probe(*this);
}

}  // namespace krprax::collector
