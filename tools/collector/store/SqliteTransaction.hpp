// SPDX-License-Identifier: MIT
#pragma once

#include "collector/store/SqliteDatabase.hpp"

namespace krprax::collector {

// Begins a write transaction (taking the write lock at once); rolled back unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& database);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteDatabase& database_;
    bool committed_ = false;
};

}  // namespace krprax::collector
