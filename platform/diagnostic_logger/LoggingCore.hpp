// SPDX-License-Identifier: MIT
// The logging core every logger and sink of the platform goes through. Boost.Log keeps
// its own reference to the core in a static that the process's exit destroys, and a
// worker that stop let go still makes loggers (the HTTP client's at its first failure) and
// writes records after that; this reference is taken while the library loads and never
// released, so the core outlives every such use.
#pragma once

#include <boost/log/core/core.hpp>

namespace krprax::platform {

const boost::log::core_ptr& loggingCore();

}  // namespace krprax::platform
