// SPDX-License-Identifier: MIT
// Per-thread state that stays usable after its thread has begun to exit. Other thread-exit
// destructors (a host's, the library's) may still submit, allocate or release from the
// exiting thread, so the state itself is trivially destructible: it is never destroyed, and
// a later thread may find the same memory fresh. `atExit` runs once at the thread's exit
// if the thread called arm(); from then on exited() is true, and users fall back to their
// slow path instead of arming again.
#pragma once

#include <type_traits>

namespace prax::util {

template <class State, void (*atExit)(State&) noexcept = nullptr>
class ThreadExitSafe {
    static_assert(std::is_trivially_destructible_v<State>, "the state outlives its thread's exit");

public:
    static State& state() noexcept { return slot_.state; }
    // Makes the thread run atExit when it exits; cheap to repeat. Call only while !exited().
    static void arm() noexcept { closer_.armed = true; }
    static bool exited() noexcept { return slot_.exited; }

private:
    struct Closer {
        bool armed = false;
        ~Closer()
        {
            slot_.exited = true;
            if constexpr (atExit != nullptr) {
                atExit(slot_.state);
            }
        }
    };

    // One object, so a look at the state and at the flag costs one thread-local address.
    struct Slot {
        State state;
        bool exited;
    };
    static inline thread_local Slot slot_{};
    static inline thread_local Closer closer_;
};

}  // namespace prax::util
