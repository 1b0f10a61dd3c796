// SPDX-License-Identifier: MIT
#include "support/tieToParent.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace krprax::test {

void tieToParent(pid_t parent)
{
    // The parent may have ended between the fork and this call: the child then belongs to
    // another process already and the signal would never come.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        ::_exit(1);
}

}  // namespace krprax::test
