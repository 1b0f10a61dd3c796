// SPDX-License-Identifier: MIT
#pragma once

#include "actor/PRAXServiceProxy.hpp"

#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include <cstddef>

namespace prax {

// The worker gets its own, known stack size: parsing and matching on it recurse.
constexpr std::size_t workerStackSize = std::size_t{8} << 20;
// At most 15 characters, the kernel's limit.
inline constexpr const char* workerThreadName = "prax-worker";

// Starts run(actor) on a new thread with every signal blocked, so the host's own threads
// keep receiving them; the calling thread's signal mask is left as it was.
boost::thread startWorkerThread(const boost::shared_ptr<PRAXServiceProxy>& actor);

}  // namespace prax
