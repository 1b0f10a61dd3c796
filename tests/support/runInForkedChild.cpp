// SPDX-License-Identifier: MIT
#include "support/runInForkedChild.hpp"

#include "support/freshProcess.hpp"
#include "support/tieToParent.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> leakCheckSkipped{false};

}  // namespace

// Asked by LeakSanitizer before its check at exit; never called without it.
extern "C" int __lsan_is_turned_off()
{
    return leakCheckSkipped.load() ? 1 : 0;
}

namespace krprax::test {

void failInForkedChild(const char* what)
{
    const char prefix[] = "forked child: ";
    (void)!::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    (void)!::write(STDERR_FILENO, what, std::strlen(what));
    (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(1);
}

void exitForkedChild()
{
    leakCheckSkipped.store(true);
    std::exit(0);
}

bool runInForkedChild(const std::function<void()>& body, std::chrono::milliseconds deadline)
{
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    requireThat(child >= 0, "fork failed");
    if (child == 0) {
        tieToParent(parent);  // this thread waits for it below
        try {
            body();
        } catch (...) {
            failInForkedChild("an exception left the child's part");
        }
        // The test program's exit-time clean-up belongs to the parent; a leak check here would
        // also count what the threads left in the parent still own.
        ::_exit(0);
    }
    const auto pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    requireThat(pidfd >= 0, "pidfd_open failed");
    pollfd exited{pidfd, POLLIN, 0};
    const int ready = ::poll(&exited, 1, static_cast<int>(deadline.count()));
    ::close(pidfd);
    if (ready != 1) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    requireThat(::waitpid(child, &status, 0) == child, "waitpid failed");
    requireThat(ready == 1, "the forked child hung");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace krprax::test
