// SPDX-License-Identifier: MIT
#include "collector/store/SqliteTransaction.hpp"

#include <exception>

namespace krprax::collector {

SqliteTransaction::SqliteTransaction(SqliteDatabase& database) : database_(database)
{
    database_.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    if (committed_)
        return;
    try {
        database_.execute("ROLLBACK");
    } catch (const std::exception&) {
        // SQLite has already rolled back what failed; nothing is left to undo.
    }
}

void SqliteTransaction::commit()
{
    database_.execute("COMMIT");
    committed_ = true;
}

}  // namespace krprax::collector
