// SPDX-License-Identifier: MIT
#include "support/PostgresServer.hpp"

#include "support/runProcess.hpp"

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace krprax::test {
namespace {

namespace fs = std::filesystem;

// Builds a throwaway database cluster by running initdb and pg_ctl as child processes, and uses
// libpq only to create databases in it. The constructor finds the programs, prepares the folder,
// runs initdb and then starts the server. Each tool run goes through runTool, which changes user
// when this process is root and turns a non-zero exit into an exception, so the folder and the
// password file must be handed over before the first run. started_ tells the destructor whether
// there is a server to stop before the folder is deleted.
constexpr auto toolDeadline = std::chrono::seconds(120);

// A port no one listens on now; the server may still lose it to another program, so
// starting is tried again on a new one.
int freePort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0, left by the zeroed address, makes the kernel choose a free port, which getsockname
    // reads back. A failed socket call shows here too, as bind fails on -1.
    const bool found = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(socket);
    if (!found)
        throw std::runtime_error("cannot find a free port for PostgreSQL");
    return ntohs(address.sin_port);
}

// The unprivileged user to run the server as when this process is root.
const passwd& unprivilegedUser()
{
    static const passwd* const nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        throw std::runtime_error("no user nobody to run PostgreSQL as (it refuses root)");
    return *nobody;
}

void handOver(const fs::path& path)
{
    if (::geteuid() == 0 && ::chown(path.c_str(), unprivilegedUser().pw_uid, unprivilegedUser().pw_gid) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot hand " + path.string() + " to nobody");
}

// The last 2000 bytes at most, to keep error messages short. A file that does not exist gives an
// empty text, as when initdb fails before there is a server log.
std::string tail(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

}  // namespace

std::optional<fs::path> PostgresServer::findPrograms()
{
    // Debian keeps the server programs out of PATH, one folder per major version.
    std::vector<fs::path> folders;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream entries(path);
        for (std::string entry; std::getline(entries, entry, ':');)
            folders.emplace_back(entry);
    }
    std::vector<fs::path> versions;
    // With an error code, a missing folder gives no entries instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error))
        versions.push_back(entry.path() / "bin");
    // Compares versions as numbers: for a folder ending in 16/bin the value is 16, which goes
    // before 9, where text order would put 9 first.
    std::sort(versions.begin(), versions.end(), [](const fs::path& a, const fs::path& b) {
        return std::atoi(a.parent_path().filename().c_str()) > std::atoi(b.parent_path().filename().c_str());
    });
    // PATH goes first, so a server found there wins over a newer one in the version folders.
    folders.insert(folders.end(), versions.begin(), versions.end());
    for (const auto& folder : folders)
        if (::access((folder / "initdb").c_str(), X_OK) == 0 && ::access((folder / "pg_ctl").c_str(), X_OK) == 0)
            return folder;
    return std::nullopt;
}

PostgresServer::PostgresServer(Options options)
{
    auto programs = findPrograms();
    if (!programs)
        throw std::runtime_error(postgresMissing);
    programs_ = *programs;
    static std::atomic<int> made{0};
    folder_ = fs::temp_directory_path() /
              ("krprax-pg-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1)));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_all);
    handOver(folder_);
    const fs::path passwordFile = folder_ / "password";
    std::ofstream(passwordFile) << password << '\n';
    handOver(passwordFile);
    try {
        runTool("initdb", {"-D", (folder_ / "data").string(), "-U", user, "--pwfile=" + passwordFile.string(),
                           "--auth-host=scram-sha-256", "--auth-local=trust", "-E", "UTF8", "--locale=C", "--no-sync"});
        std::string settings = " -c listen_addresses=127.0.0.1 -k " + folder_.string() + " -c max_connections=200";
        if (!options.durable)
            settings += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
        for (int attempt = 1;; ++attempt) {
            port_ = freePort();
            try {
                runTool("pg_ctl", {"start", "-w", "-t", "60", "-D", (folder_ / "data").string(), "-l",
                                   (folder_ / "server.log").string(), "-o", "-p " + std::to_string(port_) + settings});
                break;
            } catch (const std::runtime_error&) {
                if (attempt == 3)
                    throw;
            }
        }
        started_ = true;
        watchForOurEnd();
    } catch (...) {
        fs::remove_all(folder_);
        throw;
    }
}

PostgresServer::~PostgresServer()
{
    try {
        if (started_)
            runTool("pg_ctl", {"stop", "-m", "fast", "-w", "-D", (folder_ / "data").string()});
    } catch (const std::exception&) {
        // Gone already; its folder goes below all the same.
    }
    releaseWatchdog();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// pg_ctl leaves the server running on its own, so a test process that aborts or is killed
// before its destructor would leave it behind for good. A child of ours waits on a pipe
// only we hold open; when it reads its end (we have gone, whichever way), it wakes the
// server's processes (a test may have stopped them: pg_ctl starts the server as the leader
// of its own process group), stops the server at once and removes its folder. It makes
// only async-signal-safe calls between fork and exec.
void PostgresServer::watchForOurEnd()
{
    static constexpr const char* script = "d=$1; shift; \"$@\"; rm -rf \"$d\"";
    const std::string pidFile = (folder_ / "data" / "postmaster.pid").string();
    const auto [program, arguments] =
        toolCommand("pg_ctl", {"stop", "-m", "immediate", "-D", (folder_ / "data").string()});
    std::vector<std::string> texts{"/bin/sh", "-c", script, "sh", folder_.string(), program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    char noLocale[] = "LC_ALL=C";
    char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {noLocale, path, nullptr};
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot make the PostgreSQL watchdog's pipe");
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::system_error(errno, std::generic_category(), "cannot start the PostgreSQL watchdog");
    }
    if (child == 0) {
        // Holds nothing of ours open: not the write end, not a test's sockets, not ctest's output.
        const int quiet = ::open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2})
            ::dup2(quiet, fd);
        ::dup2(ends[0], 3);
        ::syscall(SYS_close_range, 4U, ~0U, 0U);
        ::setsid();  // a signal to our process group (ctest's time-out) leaves it to do its work
        char byte;
        while (::read(3, &byte, 1) < 0 && errno == EINTR) {
        }
        if (const int file = ::open(pidFile.c_str(), O_RDONLY); file >= 0) {
            char digits[16] = {};
            const ssize_t got = ::read(file, digits, sizeof digits - 1);
            pid_t server = 0;
            for (ssize_t i = 0; i < got && digits[i] >= '0' && digits[i] <= '9'; ++i)
                server = server * 10 + (digits[i] - '0');
            if (server > 1)
                ::kill(-server, SIGCONT);
            ::close(file);
        }
        ::execve(argv[0], argv.data(), envp);
        ::_exit(127);
    }
    ::close(ends[0]);
    watchdog_ = child;
    watchdogPipe_ = ends[1];
}

void PostgresServer::releaseWatchdog()
{
    if (watchdog_ <= 0)
        return;
    ::close(watchdogPipe_);
    int status = 0;
    while (::waitpid(watchdog_, &status, 0) < 0 && errno == EINTR) {
    }
    watchdog_ = 0;
}

std::pair<std::string, std::vector<std::string>> PostgresServer::toolCommand(const std::string& tool,
                                                                             std::vector<std::string> arguments) const
{
    std::string program = (programs_ / tool).string();
    if (::geteuid() == 0) {
        arguments.insert(arguments.begin(),
                         {"--reuid=" + std::to_string(unprivilegedUser().pw_uid),
                          "--regid=" + std::to_string(unprivilegedUser().pw_gid), "--clear-groups", "--", program});
        program = "/usr/bin/setpriv";
    }
    return {program, arguments};
}

void PostgresServer::runTool(const std::string& tool, const std::vector<std::string>& arguments) const
{
    const auto [program, all] = toolCommand(tool, arguments);
    const ProcessResult result =
        runProcess(program, all, {{"LC_ALL", "C"}, {"PGDATA", ""}}, folder_.string(), toolDeadline);
    if (result.exitCode != 0)
        throw std::runtime_error(tool + " failed (" + std::to_string(result.exitCode) + "): " + result.out +
                                 result.err + tail(folder_ / "server.log"));
}

void PostgresServer::signalProcesses(int signal) const
{
    // postmaster.pid's first line is the server's pid; its children have it as their parent.
    pid_t server = 0;
    std::ifstream(folder_ / "data" / "postmaster.pid") >> server;
    if (server <= 0)
        throw std::runtime_error("the PostgreSQL server's pid is unknown");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == server)
            ::kill(std::atoi(entry.path().filename().c_str()), signal);
    }
    ::kill(server, signal);
}

// Both arguments go in unescaped, so characters with a meaning in a URI must come percent-encoded.
std::string PostgresServer::uri(const std::string& database, const std::string& withPassword) const
{
    return std::string("postgresql://") + user + ":" + withPassword + "@127.0.0.1:" + std::to_string(port_) + "/" +
           database;
}

std::string PostgresServer::createDatabase(const std::string& name) const
{
    // CREATE DATABASE needs a session in an existing database, and initdb has made postgres. The
    // result below is declared later and so is cleared before the connection closes.
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(uri("postgres").c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect to the test server: ") + PQerrorMessage(connection.get()));
    // Quoting keeps upper case in the name, which must not contain a double quote itself. A name
    // already taken ends in the exception below.
    const std::string sql = "CREATE DATABASE \"" + name + "\"";
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error("cannot create the database " + name + ": " + PQerrorMessage(connection.get()));
    return uri(name);
}

}  // namespace krprax::test
