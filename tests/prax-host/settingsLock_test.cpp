// SPDX-License-Identifier: MIT
// prax-host and the settings file's lock: another holder, whoever it is, costs a bounded
// wait and one line naming it; a lock file that is not a plain file is refused at once; a
// lock file nobody holds is simply taken.
#include "support/TemporaryFolder.hpp"
#include "support/runProcess.hpp"
#include "support/tieToParent.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krprax::test {
namespace {

namespace fs = std::filesystem;

// A separate process holding an flock on `path` until destroyed; as the user `account`
// when one is named, which opens the file by its path under that user's rights.
class LockHolder {
public:
    // Forks a child that takes the lock, and returns only once the child has answered or died, so
    // holds() is settled from then on. If a pipe or the fork fails, holds_ stays false.
    LockHolder(const std::string& path, const passwd* account)
    {
        // The child sends one byte through `ready`, 'y' or 'n'. Nothing is ever written to
        // `release`: its end of file tells the child to exit.
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0) {
            return;
        }
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        // Read before the fork, because getpid in the child would give the child's own number.
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls until _exit: the test process may have threads.
            krprax::test::tieToParent(parent);
            ::close(ready[0]);
            ::close(release[1]);
            // The group is changed first: once setuid has given up root, setgid would be refused.
            // If either call fails, the file is not opened and the answer is 'n'.
            bool holds = account == nullptr || (::setgid(account->pw_gid) == 0 && ::setuid(account->pw_uid) == 0);
            // There is no O_CREAT, so the lock file must already exist. Read access is enough for
            // flock, which is why a user who may only read the file can still hold it.
            const int descriptor = holds ? ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK) : -1;
            // LOCK_NB makes a lock already taken elsewhere an immediate 'n'; a blocking call would
            // leave the parent stuck in its read. The descriptor is never closed explicitly, so
            // the lock lasts until the child exits.
            holds = descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
            const char answer = holds ? 'y' : 'n';
            [[maybe_unused]] const auto written = ::write(ready[1], &answer, 1);
            char ignored = 0;
            // Blocks until the parent closes its write end or dies. This works only because the
            // child closed its own copy of release[1] above; with that copy open, end of file
            // would never come.
            while (::read(release[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = 'n';
        // The parent's copy of ready[1] is closed by now, so a child that dies without answering
        // gives end of file here, and `answer` keeps its 'n'.
        holds_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    // Closing release_ must come before waitpid: the child leaves its loop only at that end of
    // file, so the opposite order would wait forever. After waitpid the child is gone and its lock
    // with it.
    ~LockHolder()
    {
        ::close(release_);
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would close the same descriptor and wait for the same child a second time.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holds() const { return holds_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holds_ = false;
};

// lstat looks at a symbolic link itself, not at its target. The mask drops the file type bits, so
// a plain file of mode 0100644 gives 0644.
mode_t permissionsOf(const std::string& file)
{
    struct stat status {};
    ::lstat(file.c_str(), &status);
    return status.st_mode & 07777;
}

void placeFile(const std::string& path, mode_t permissions)
{
    std::ofstream(path) << "<settings/>\n";
    // Set explicitly because the umask limits the mode a new file gets: under umask 077, a file
    // meant to be 0644 would be created as 0600.
    fs::permissions(path, static_cast<fs::perms>(permissions));
}

struct LockCase {
    // Also the suffix of the test's name, so it has to be a valid identifier part. A name
    // containing "User" marks a row that switches accounts and is skipped without root.
    const char* name;
    // Prepares the folder: settings file, lock file, and a holder when the case has one.
    std::function<std::unique_ptr<LockHolder>(const TemporaryFolder& folder, const std::string& settings)> prepare;
    bool refused;
    // A function because the holder's process number is known only after `prepare` has run. It is
    // null in rows that are not refused, where it is never called.
    std::function<std::string(const LockHolder* holder)> message;  // part of the refusal line
    mode_t lockPermissions;                                        // after the run, when the lock file is a plain file
};

// GoogleTest finds this overload by the argument's type and prints the row's name instead of the
// bytes of the struct.
void PrintTo(const LockCase& lockCase, std::ostream* out)
{
    *out << lockCase.name;
}

// Null when the system has no such account. The result lies in storage owned by the C library,
// which a later getpw call may overwrite.
const passwd* nobody()
{
    return ::getpwnam("nobody");
}

class HostSettingsLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(HostSettingsLock, WaitsBoundedAndNamesTheHolderOrProceeds)
{
    const LockCase& lockCase = GetParam();
    if (std::string(lockCase.name).find("User") != std::string::npos && (::geteuid() != 0 || nobody() == nullptr)) {
        GTEST_SKIP() << "needs root and the user nobody";
    }
    TemporaryFolder folder;
    // Other users may reach the files; their permissions decide what they may open.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    const std::string settings = folder.file("settings.xml");
    // Declared after `folder`, so it is destroyed first: the lock is held for the whole run and
    // let go before the folder goes away.
    const std::unique_ptr<LockHolder> holder = lockCase.prepare(folder, settings);

    // The collector is never reached: nothing listens on port 1 of the loopback.
    const ProcessResult result = runProcess(
        PRAX_HOST_PATH, {"--collector", "https://127.0.0.1:1", "--settings", settings, "--settings-wait", "1"},
        {{"KRPRAX_LOG_LEVELS", ""}}, folder.path().string(), std::chrono::seconds(30));

    ASSERT_FALSE(result.timedOut);
    if (lockCase.refused) {
        EXPECT_EQ(result.exitCode, 4) << result.err;
        // rfind with position 0 matches only at the start of the text, so this checks a prefix.
        // The row's message supplies the rest of the line.
        EXPECT_EQ(result.err.rfind("prax-host: cannot lock the settings file " + settings + ": settings lock " +
                                       settings + ".lock ",
                                   0),
                  0u)
            << result.err;
        EXPECT_NE(result.err.find(lockCase.message(holder.get())), std::string::npos) << result.err;
        // The messages end in a newline, so with exactly one newline in the output nothing can
        // follow the refusal.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out.find("session start"), std::string::npos) << "no session may be played";
    } else {
        EXPECT_EQ(result.exitCode, 5) << "the session is played, no post accepted\n" << result.err;
        EXPECT_NE(result.out.find("settings saved"), std::string::npos) << result.out;
    }
    // symlink_status does not follow links, so the FIFO and link rows, whose lockPermissions of 0
    // is only a filler, skip this check.
    if (fs::is_regular_file(fs::symlink_status(settings + ".lock"))) {
        EXPECT_EQ(permissionsOf(settings + ".lock"), lockCase.lockPermissions);
    }
}

// The holder is a fork that never runs another program, so it still bears the test program's name.
// The "1 s" matches the --settings-wait value given to the host.
std::string heldBy(const LockHolder* holder, const std::string& user)
{
    return "is still held by process " + std::to_string(holder->pid()) + " (prax_host_tests, user " + user +
           ") after 1 s\n";
}

// The rows only store their functions here; files and holders are made when `prepare` runs inside
// the test.
INSTANTIATE_TEST_SUITE_P(
    Host, HostSettingsLock,
    ::testing::Values(LockCase{"HeldByAnotherProcess",
                               [](const TemporaryFolder&, const std::string& settings) {
                                   placeFile(settings, 0600);
                                   placeFile(settings + ".lock", 0600);
                                   auto holder = std::make_unique<LockHolder>(settings + ".lock", nullptr);
                                   EXPECT_TRUE(holder->holds());
                                   return holder;
                               },
                               true, [](const LockHolder* holder) { return heldBy(holder, "root"); }, 0600},
                      // A lock as readable as the settings it guards: whoever may read them may hold it.
                      LockCase{"HeldByAnotherUser",
                               [](const TemporaryFolder&, const std::string& settings) {
                                   placeFile(settings, 0644);
                                   placeFile(settings + ".lock", 0644);
                                   auto holder = std::make_unique<LockHolder>(settings + ".lock", nobody());
                                   EXPECT_TRUE(holder->holds());
                                   return holder;
                               },
                               true, [](const LockHolder* holder) { return heldBy(holder, "nobody"); }, 0644},
                      // The lock of private settings is private too: another user cannot even open it.
                      LockCase{"AnotherUserCannotHoldAPrivateSettingsLock",
                               [](const TemporaryFolder&, const std::string& settings) {
                                   placeFile(settings, 0600);
                                   placeFile(settings + ".lock", 0600);
                                   auto holder = std::make_unique<LockHolder>(settings + ".lock", nobody());
                                   // With mode 0600 the open as nobody fails, so the child answers
                                   // 'n'. It stays alive without a lock, and the host is expected
                                   // to go ahead.
                                   EXPECT_FALSE(holder->holds());
                                   return holder;
                               },
                               false, nullptr, 0600},
                      LockCase{"FifoAsLock",
                               [](const TemporaryFolder&, const std::string& settings) {
                                   placeFile(settings, 0600);
                                   ::mkfifo((settings + ".lock").c_str(), 0600);
                                   return std::unique_ptr<LockHolder>();
                               },
                               true, [](const LockHolder*) { return "is refused: a FIFO\n"; }, 0},
                      LockCase{"SymbolicLinkAsLock",
                               [](const TemporaryFolder& folder, const std::string& settings) {
                                   placeFile(settings, 0600);
                                   placeFile(folder.file("elsewhere"), 0600);
                                   // The link leads to an existing plain file, so the refusal must
                                   // come from the link itself and not from a missing target.
                                   fs::create_symlink(folder.file("elsewhere"), settings + ".lock");
                                   return std::unique_ptr<LockHolder>();
                               },
                               true, [](const LockHolder*) { return "cannot be opened: it is a symbolic link\n"; }, 0},
                      LockCase{"StaleLockOfAnEarlierRun",
                               [](const TemporaryFolder&, const std::string& settings) {
                                   placeFile(settings, 0600);
                                   // Starts at 0644 beside settings of 0600, and the row expects
                                   // 0600 afterwards: the host must narrow a leftover lock file's
                                   // permissions when it takes it.
                                   placeFile(settings + ".lock", 0644);
                                   return std::unique_ptr<LockHolder>();
                               },
                               false, nullptr, 0600},
                      LockCase{"NewSettingsFile",
                               [](const TemporaryFolder&, const std::string&) { return std::unique_ptr<LockHolder>(); },
                               false, nullptr, 0600}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace krprax::test
