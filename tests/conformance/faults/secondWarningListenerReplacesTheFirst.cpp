// SPDX-License-Identifier: MIT
// Seeded fault: connecting a warning listener disconnects the one connected before it.
#include "realSymbol.hpp"

#include <krprax/host/notifications.hpp>

#include <mutex>

boost::signals2::connection builtins::connectIssuedWarningCallback(const IssuedWarningSlot& slot)
{
    using Connect = boost::signals2::connection (*)(const IssuedWarningSlot&);
    static const auto real = krprax::conformance::faults::realSymbol<Connect>(
        "_ZN8builtins28connectIssuedWarningCallbackERKN5boost8signals24slotIFvRKNS_7WarningEENS0_8functionIS6_EEEE");
    static std::mutex mutex;
    static boost::signals2::connection last;
    const std::lock_guard lock(mutex);
    last.disconnect();
    last = real(slot);
    return last;
}
