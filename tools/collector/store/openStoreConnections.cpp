// SPDX-License-Identifier: MIT
#include "collector/store/openStoreConnections.hpp"

#include "collector/store/postgres/openPostgresStore.hpp"
#include "collector/store/sqlite/openSqliteStore.hpp"
#include "collector/store/storeSchema.hpp"

#include <algorithm>

namespace krprax::collector {
namespace {

// Picks the database backend from the form of the --db value and opens its writer and, where a
// second connection can see the same data, its reader. The same prefix test decides whether the
// value is searched for passwords, so a file path is shown unchanged. The redacted name is made
// before anything is opened; the raw value goes only to the functions that open connections.
bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare() clamps the count to the text's length, so a text shorter than the prefix is
    // unequal rather than an error.
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool isPostgresDatabase(const std::string& database)
{
    // As libpq tells a URI from a list of keywords: by these prefixes, case and all.
    return startsWith(database, "postgresql://") || startsWith(database, "postgres://");
}

std::vector<std::pair<std::size_t, std::size_t>> databasePasswords(const std::string& database)
{
    std::vector<std::pair<std::size_t, std::size_t>> passwords;
    if (!isPostgresDatabase(database))
        return passwords;
    const auto authority = database.find("://") + 3;
    // The user part ends at the last '@' (before any parameters: a password with a '/' in
    // it is hidden too); a password is after its first ':'.
    const auto parameters = std::min(database.find_first_of("?#", authority), database.size());
    const auto at = database.rfind('@', parameters - 1);
    if (at != std::string::npos && at >= authority) {
        const auto colon = database.find(':', authority);
        if (colon < at)
            passwords.emplace_back(colon + 1, at - colon - 1);
    }
    // password=... among the parameters, however written.
    const auto query = database.find('?', authority);
    for (auto at = query; at != std::string::npos && at < database.size(); at = database.find('&', at + 1)) {
        const auto key = at + 1;
        const auto end = std::min(database.find_first_of("&#", key), database.size());
        const auto equals = database.find('=', key);
        // The whole key must match: "password=x" counts, "xpassword=x" does not. A key without '='
        // fails the first test, since equals then lies past end or is npos.
        if (equals < end && database.compare(key, equals - key, "password") == 0)
            passwords.emplace_back(equals + 1, end - equals - 1);
    }
    return passwords;
}

std::string redactedDatabaseName(const std::string& database)
{
    std::string name = database;
    const auto passwords = databasePasswords(database);
    // Back to front, because "***" may differ in length from the password and would shift the
    // offsets after it.
    for (auto password = passwords.rbegin(); password != passwords.rend(); ++password)
        name.replace(password->first, password->second, "***");
    return name;
}

StoreConnections openStoreConnections(const std::string& database, std::chrono::milliseconds lockWait)
{
    StoreConnections connections;
    connections.name = redactedDatabaseName(database);
    if (isPostgresDatabase(database)) {
        connections.dialect = SqlDialect::Postgres;
        connections.writer = openPostgresStore(database, connections.name, lockWait);
        connections.reader = openPostgresReader(database, connections.name, lockWait);
    } else {
        connections.writer = openSqliteStore(database, lockWait);
        // Each SQLite connection to ":memory:" gets a private database, so a second one would not
        // see the writer's tables; reader stays null.
        if (database != ":memory:")
            connections.reader = openSqliteReader(database, lockWait);
    }
    checkStoreSchema(*connections.writer, connections.name);
    return connections;
}

}  // namespace krprax::collector
