// SPDX-License-Identifier: MIT
#pragma once

// The report's queries, written once for every store. They keep to what SQLite and
// PostgreSQL both run: CTEs, window functions (ROW_NUMBER, COUNT OVER), CASE, CAST,
// COALESCE, COUNT(DISTINCT), integer arithmetic for ranks (no CEIL). Where the dialects
// differ, this is the one place that says so:
// - Parameters are written $1 ... $6. PostgreSQL numbers them so; SQLite takes "$1" as a
//   named parameter and numbers parameters in order of first appearance, so each query
//   names them first in ascending order ($1 to $5 in the filter, then $6).
// - A parameter compared with IS NULL is cast, as PostgreSQL must know its type.
// - Times are whole microseconds (BIGINT in PostgreSQL, INTEGER in SQLite).
// - Texts compare by the database's collation: SQLite's bytes, PostgreSQL's LC_COLLATE, so
//   ties ordered by a text come out as in SQLite only in a database made with 'C'.
// - A number divided by 1000.0 is a NUMERIC in PostgreSQL, a REAL in SQLite; both read back
//   as the same double, the quotient being exact in decimal.
// The schema's differences are in storeSchema.hpp.

#include <string>

namespace krprax::collector::reportQueries {

// The events every table counts: $1 since, $2 until (microseconds), $3 version, $4
// installation, $5 application; NULL does not filter. A session's version is the one its
// start or stop names, its application the one any of its events names.
inline constexpr const char* picked =
    "WITH picked AS (SELECT f.* FROM event_facts f"
    " WHERE (CAST($1 AS BIGINT) IS NULL OR f.received_at >= $1) AND (CAST($2 AS BIGINT) IS NULL OR f.received_at < $2)"
    " AND (CAST($3 AS TEXT) IS NULL OR f.session_key IN (SELECT session_key FROM event_facts WHERE version = $3))"
    " AND (CAST($4 AS TEXT) IS NULL OR f.installation = $4)"
    " AND (CAST($5 AS TEXT) IS NULL OR f.session_key IN (SELECT session_key FROM event_facts WHERE application = $5)))";

// Seven nearest-rank quantiles of `v` per group, from a CTE `ranked` of (groups..., v, r, n):
// the value at the least rank r with r >= q * n.
#define KRPRAX_REPORT_QUANTILES                                                                                        \
    "MAX(n), MIN(v), MIN(CASE WHEN r * 4 >= n THEN v END), MIN(CASE WHEN r * 2 >= n THEN v END),"                      \
    " MIN(CASE WHEN r * 4 >= 3 * n THEN v END), MIN(CASE WHEN r * 100 >= 95 * n THEN v END),"                          \
    " MIN(CASE WHEN r * 100 >= 99 * n THEN v END), MAX(v)"

inline constexpr const char* span = "SELECT COUNT(*), COALESCE(MIN(received_at), 0), COALESCE(MAX(received_at), 0)"
                                    " FROM picked";

// Per session: its first start, its last stop, its newest event.
inline constexpr const char* sessionBounds =
    ", bounds AS (SELECT session_key,"
    " MIN(CASE WHEN event_key = 'KAVLOR_PRAX_STARTUP_DATA' THEN received_at END) AS started,"
    " MAX(CASE WHEN event_key = 'KAVLOR_PRAX_SHUTDOWN_DATA' THEN received_at END) AS stopped,"
    " MAX(event_id) AS newest FROM picked GROUP BY session_key)";

inline constexpr const char* sessionCounts =
    " SELECT COUNT(started), COUNT(CASE WHEN stopped IS NOT NULL AND started IS NOT NULL THEN 1 END),"
    " COUNT(CASE WHEN started IS NOT NULL AND stopped IS NULL THEN 1 END) FROM bounds";

inline constexpr const char* unstoppedSessions =
    " SELECT session_key FROM bounds WHERE started IS NOT NULL AND stopped IS NULL ORDER BY newest DESC LIMIT 20";

inline constexpr const char* sessionDurations =
    ", ranked AS (SELECT (stopped - started) / 1000.0 AS v, ROW_NUMBER() OVER (ORDER BY stopped - started) AS r,"
    " COUNT(*) OVER () AS n FROM bounds WHERE started IS NOT NULL AND stopped >= started)"
    " SELECT " KRPRAX_REPORT_QUANTILES " FROM ranked";

// Per UTC day of receipt (integer division in both dialects).
inline constexpr const char* days =
    " SELECT received_at / 86400000000,"
    " COUNT(DISTINCT CASE WHEN event_key = 'KAVLOR_PRAX_STARTUP_DATA' THEN session_key END),"
    " COUNT(DISTINCT CASE WHEN event_key = 'KAVLOR_PRAX_SHUTDOWN_DATA' THEN session_key END),"
    " COUNT(DISTINCT CASE WHEN installation <> '' THEN installation END)"
    " FROM picked GROUP BY received_at / 86400000000 ORDER BY received_at / 86400000000";

inline constexpr const char* senders =
    " SELECT COUNT(DISTINCT CASE WHEN installation <> '' THEN installation END),"
    " COUNT(DISTINCT CASE WHEN machine_hash <> '' THEN machine_hash END) FROM picked";

// Sessions per value of one column of the event facts, empty values left out.
inline std::string breakdown(const char* column)
{
    return std::string(" SELECT ") + column + " AS value, COUNT(DISTINCT session_key) AS sessions FROM picked WHERE " +
           column + " <> '' GROUP BY " + column + " ORDER BY sessions DESC, value";
}

inline constexpr const char* products =
    " SELECT p.name, COUNT(DISTINCT f.session_key) AS sessions FROM products p JOIN picked f"
    " ON f.event_id = p.event_id GROUP BY p.name ORDER BY sessions DESC, p.name";

inline constexpr const char* functions =
    " SELECT fn.name, COUNT(DISTINCT f.session_key) AS sessions,"
    " COUNT(DISTINCT CASE WHEN f.installation <> '' THEN f.installation END) AS installations"
    " FROM functions fn JOIN picked f ON f.event_id = fn.event_id GROUP BY fn.name"
    " ORDER BY sessions DESC, installations DESC, fn.name LIMIT $6";

// Totals in ms per application, with the first position a phase took, for the order of
// the hierarchy.
inline constexpr const char* phases =
    ", ranked AS (SELECT f.application, t.parent, t.phase, t.depth, t.position, t.total * 1000 AS v,"
    " ROW_NUMBER() OVER (PARTITION BY f.application, t.parent, t.phase, t.depth ORDER BY t.total) AS r,"
    " COUNT(*) OVER (PARTITION BY f.application, t.parent, t.phase, t.depth) AS n"
    " FROM timings t JOIN picked f ON f.event_id = t.event_id)"
    " SELECT parent, phase, depth, MIN(position), " KRPRAX_REPORT_QUANTILES
    ", application FROM ranked GROUP BY application, parent, phase, depth";

// Sessions per application and version: of the events of a session that name each.
inline constexpr const char* applicationVersions =
    ", named AS (SELECT session_key, MAX(application) AS application, MAX(version) AS version FROM picked"
    " GROUP BY session_key)"
    " SELECT application || ' ' || version AS value, COUNT(*) AS sessions FROM named"
    " WHERE application <> '' AND version <> '' GROUP BY application, version ORDER BY sessions DESC, value";

inline constexpr const char* problems =
    " SELECT g.kind, g.problem_id, g.occurrences, g.sessions, g.installations, g.first_seen, g.last_seen,"
    " l.message, l.function_name FROM (SELECT p.kind, p.problem_id, COUNT(*) AS occurrences,"
    " COUNT(DISTINCT f.session_key) AS sessions,"
    " COUNT(DISTINCT CASE WHEN f.installation <> '' THEN f.installation END) AS installations,"
    " MIN(f.received_at) AS first_seen, MAX(f.received_at) AS last_seen, MAX(p.event_id) AS newest"
    " FROM problems p JOIN picked f ON f.event_id = p.event_id GROUP BY p.kind, p.problem_id) g"
    " JOIN problems l ON l.kind = g.kind AND l.problem_id = g.problem_id AND l.event_id = g.newest"
    " ORDER BY g.occurrences DESC, g.kind, g.problem_id LIMIT $6";

#undef KRPRAX_REPORT_QUANTILES

}  // namespace krprax::collector::reportQueries
