// SPDX-License-Identifier: MIT
// A PostgreSQL server of a test's (or a benchmark's) own: a cluster made with initdb in a
// temporary folder, listening on a free port of 127.0.0.1 only (its sockets in that
// folder), with one user whose password is asked for over TCP. Run as an unprivileged
// user when this process is root, as postgres refuses root. Stopped and deleted with the
// object, and stopped too when this process ends without destroying it (an abort, a kill).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace krprax::test {

class PostgresServer {
public:
    struct Options {
        // Off for tests: a commit does not wait for the disk. On for benchmarks.
        bool durable = false;
    };

    // The folder of initdb and pg_ctl: in PATH or /usr/lib/postgresql/<newest>/bin; none
    // where the server is not installed.
    static std::optional<std::filesystem::path> findPrograms();

    // Starts the server, waiting for it to take connections. Throws std::runtime_error
    // with what the server programs said.
    explicit PostgresServer(Options options);
    PostgresServer() : PostgresServer(Options()) {}
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    static constexpr const char* user = "krprax";
    static constexpr const char* password = "secret-Pg-42";
    int port() const { return port_; }

    // A new empty database; its URI carries the user and `withPassword` (the right one by
    // default).
    std::string createDatabase(const std::string& name) const;
    std::string uri(const std::string& database, const std::string& withPassword = password) const;

    // Sends `signal` to the server's processes (SIGSTOP: a server gone silent whose kernel
    // still acknowledges; SIGCONT: back).
    void signalProcesses(int signal) const;

private:
    // The program and arguments that run a server tool, as the unprivileged user under root.
    std::pair<std::string, std::vector<std::string>> toolCommand(const std::string& tool,
                                                                 std::vector<std::string> arguments) const;
    void runTool(const std::string& tool, const std::vector<std::string>& arguments) const;
    void watchForOurEnd();
    void releaseWatchdog();

    std::filesystem::path programs_, folder_;
    int port_ = 0;
    bool started_ = false;
    pid_t watchdog_ = 0;
    int watchdogPipe_ = -1;
};

// The message a test skips with, or a benchmark prints, where the server is not installed.
inline constexpr const char* postgresMissing =
    "PostgreSQL's server programs (initdb, pg_ctl) are not installed: install the Debian package postgresql";

}  // namespace krprax::test
