// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqlConnection.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace krprax::collector {

// Inserts rows into one table several to a statement: an INSERT of many rows costs the
// database much less than as many of one row (one statement to run, one cursor). Rows
// are sent when a statement's worth is gathered and at flush, in the order added; the
// texts a row binds are read then, so they must live until the next flush.
class RowInserter {
public:
    // At most this many rows to a statement; fewer go as statements of 16, 8, ... 1 rows,
    // so a table has a few statements to keep prepared, not one per count.
    static constexpr std::size_t rowsPerStatement = 32;

    // `head` names the table and its columns ("INSERT INTO t (a, b)"), `tail` follows the
    // rows (" RETURNING id"), and `onRow` visits each row that returns.
    RowInserter(SqlConnection& connection, std::string head, std::size_t columns, std::string tail = {},
                SqlConnection::RowVisitor onRow = {});

    // `row` has a value per column.
    void add(SqlParameters row);
    // Sends what is gathered; after a failure what was gathered is dropped.
    void flush();
    // Drops the rows gathered, for a transaction that failed before they were sent.
    void discard() { values_.clear(); }

private:
    const std::string& statementOf(std::size_t rows);

    SqlConnection& connection_;
    std::string head_, tail_;
    std::size_t columns_;
    SqlConnection::RowVisitor onRow_;
    std::vector<SqlValue> values_;         // the rows gathered, one after the other
    std::vector<std::string> statements_;  // [n]: the statement of 2^n rows, once made
};

}  // namespace krprax::collector
