// SPDX-License-Identifier: MIT
#include "actor/startWorkerThread.hpp"

#include <pthread.h>
#include <signal.h>

namespace prax {

namespace {

// Blocks every signal on the calling thread while it lives; a thread created meanwhile
// inherits that mask.
class AllSignalsBlocked {
public:
    AllSignalsBlocked()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &saved_);
    }
    ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    AllSignalsBlocked(const AllSignalsBlocked&) = delete;
    AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

}  // namespace

boost::thread startWorkerThread(const boost::shared_ptr<PRAXServiceProxy>& actor)
{
    boost::thread::attributes attributes;
    attributes.set_stack_size(workerStackSize);
    const AllSignalsBlocked blocked;
    return boost::thread(attributes, [actor] {
        // Named, so that it can be told apart in top, a debugger or /proc.
        pthread_setname_np(pthread_self(), workerThreadName);
        run(actor);
    });
}

}  // namespace prax
