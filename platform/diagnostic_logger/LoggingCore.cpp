// SPDX-License-Identifier: MIT
#include "platform/diagnostic_logger/LoggingCore.hpp"

namespace krprax::platform {

const boost::log::core_ptr& loggingCore()
{
    static const auto* const core = new boost::log::core_ptr(boost::log::core::get());
    return *core;
}

namespace {

// While the library loads, so that no first use comes after exit has begun.
[[maybe_unused]] const boost::log::core_ptr& coreTakenAtLoad = loggingCore();

}  // namespace

}  // namespace krprax::platform
