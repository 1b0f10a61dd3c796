// SPDX-License-Identifier: MIT
#include "collector/store/openStoreConnections.hpp"

#include "collector/store/postgres/openPostgresStore.hpp"
#include "collector/store/sqlite/openSqliteStore.hpp"

#include <algorithm>

namespace krprax::collector {
namespace {

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool isPostgresDatabase(const std::string& database)
{
    // As libpq tells a URI from a list of keywords: by these prefixes, case and all.
    return startsWith(database, "postgresql://") || startsWith(database, "postgres://");
}

std::string redactedDatabaseName(const std::string& database)
{
    if (!isPostgresDatabase(database))
        return database;
    std::string name = database;
    const auto authority = name.find("://") + 3;
    // The user part ends at the last '@' (before any parameters: a password with a '/' in
    // it is hidden too); a password is after its first ':'.
    const auto parameters = std::min(name.find_first_of("?#", authority), name.size());
    const auto at = name.rfind('@', parameters - 1);
    if (at != std::string::npos && at >= authority) {
        const auto colon = name.find(':', authority);
        if (colon < at)
            name.replace(colon + 1, at - colon - 1, "***");
    }
    // password=... among the parameters, however written.
    const auto query = name.find('?');
    for (auto at = query; at != std::string::npos && at < name.size(); at = name.find('&', at + 1)) {
        const auto key = at + 1;
        const auto end = std::min(name.find_first_of("&#", key), name.size());
        const auto equals = name.find('=', key);
        if (equals < end && name.compare(key, equals - key, "password") == 0)
            name.replace(equals + 1, end - equals - 1, "***");
    }
    return name;
}

StoreConnections openStoreConnections(const std::string& database, std::chrono::milliseconds lockWait)
{
    StoreConnections connections;
    connections.name = redactedDatabaseName(database);
    if (isPostgresDatabase(database)) {
        connections.writer = openPostgresStore(database, connections.name, lockWait);
        connections.reader = openPostgresReader(database, connections.name, lockWait);
    } else {
        connections.writer = openSqliteStore(database, lockWait);
        if (database != ":memory:")
            connections.reader = openSqliteReader(database, lockWait);
    }
    return connections;
}

}  // namespace krprax::collector
