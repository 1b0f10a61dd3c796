// SPDX-License-Identifier: MIT
// Lets a submitting thread use a queue it looked up without touching the queue's reference
// count, which every submitter would share. A thread uses such a queue only inside a
// SubmitSection; whoever takes a queue out of service hands its last reference to retire(),
// which releases it once every other thread that was inside a section has left it (a few
// instructions: a section never waits for anything). Entering costs one store to a line of
// the thread's own.
#pragma once

#include <boost/shared_ptr.hpp>

namespace foundation::msg_svc::exchange {

class SubmitSection {
public:
    SubmitSection();
    ~SubmitSection();
    SubmitSection(const SubmitSection&) = delete;
    SubmitSection& operator=(const SubmitSection&) = delete;

    // Any thread. Releases `object` after the sections other threads are in have ended; a
    // thread retiring from inside a section of its own keeps it until that section ends.
    static void retire(boost::shared_ptr<const void> object);
};

}  // namespace foundation::msg_svc::exchange
