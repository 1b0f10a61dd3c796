// SPDX-License-Identifier: MIT
// The exception policy every log operation shares: the worker goes on with the next
// message whatever happened while handling this one.
#pragma once

#include "shared/forkedChild/ForkedChild.hpp"
#include "udc/udcLoggers.hpp"

#include <boost/exception/diagnostic_information.hpp>

namespace prax::detail {

template <class Body>
void runGuarded(const char* operation, Body&& body) noexcept
{
    try {
        body();
    } catch (...) {
        // Forked by a host callback meanwhile: nothing is logged there, a logger's lock may be held.
        if (util::inForkedChild()) {
            return;
        }
        // Writing the log may itself fail (memory); nothing may leave the worker.
        try {
            udcLogger.log(foundation::core::log::traceLevel, "Exception during ", operation);
            if (udcLogger.isEnabled(foundation::core::log::exceptionLevel)) {
                udcLogger.write(foundation::core::log::exceptionLevel,
                                "Exception caught: " + boost::current_exception_diagnostic_information(true));
            }
        } catch (...) {
        }
    }
}

}  // namespace prax::detail
