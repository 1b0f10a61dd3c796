// SPDX-License-Identifier: MIT
#include "collector/store/RowInserter.hpp"

#include <stdexcept>
#include <utility>

namespace krprax::collector {
namespace {

// Counts the halvings until nothing is left: 8 goes to 4, 2, 1 and gives 3, while 1 gives 0.
std::size_t log2Of(std::size_t power)
{
    std::size_t exponent = 0;
    while (power >>= 1U)
        ++exponent;
    return exponent;
}

}  // namespace

RowInserter::RowInserter(SqlConnection& connection, std::string head, std::size_t columns, std::string tail,
                         SqlConnection::RowVisitor onRow)
    : connection_(connection), head_(std::move(head)), tail_(std::move(tail)), columns_(columns),
      onRow_(std::move(onRow))
{
    values_.reserve(rowsPerStatement * columns_);
}

void RowInserter::add(SqlParameters row)
{
    // Rows lie end to end in values_ with no separator, so one of the wrong width would shift
    // every row after it.
    if (row.size() != columns_)
        throw std::logic_error("a row of " + std::to_string(row.size()) + " values for " + head_);
    values_.insert(values_.end(), row.begin(), row.end());
    if (values_.size() == rowsPerStatement * columns_)
        flush();
}

void RowInserter::flush()
{
    std::size_t rows = values_.size() / columns_;
    std::size_t sent = 0;
    try {
        // Splits the count into powers of two, largest first: 13 rows skip 32 and 16, then go as
        // 8, 4 and 1, the last starting at row 12.
        for (std::size_t piece = rowsPerStatement; rows > 0; piece /= 2) {
            for (; rows >= piece; rows -= piece) {
                connection_.run(statementOf(piece), SqlParameters(values_.data() + sent * columns_, piece * columns_),
                                onRow_);
                sent += piece;
            }
        }
    } catch (...) {
        // Pieces already run are not undone here; that is left to the caller's transaction.
        discard();
        throw;
    }
    discard();
}

const std::string& RowInserter::statementOf(std::size_t rows)
{
    // Expects a power of two, as flush passes; another count would share a slot with a smaller
    // one.
    const std::size_t index = log2Of(rows);
    if (statements_.size() <= index)
        statements_.resize(index + 1);
    std::string& statement = statements_[index];
    if (statement.empty()) {
        statement = head_ + " VALUES ";
        // Numbering runs on across rows to match the flat values_: two rows of three columns give
        // ($1, $2, $3), ($4, $5, $6).
        std::size_t parameter = 0;
        for (std::size_t row = 0; row < rows; ++row) {
            statement += row == 0 ? "(" : ", (";
            for (std::size_t column = 0; column < columns_; ++column) {
                if (column > 0)
                    statement += ", ";
                statement += '$' + std::to_string(++parameter);
            }
            statement += ')';
        }
        statement += tail_;
    }
    return statement;
}

}  // namespace krprax::collector
