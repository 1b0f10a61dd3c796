// SPDX-License-Identifier: MIT
#include "prax-host/applyLogLevels.hpp"

#include "prax-host/ExitCode.hpp"

#include <krprax/host/diagnostic_logger.hpp>

#include <krprax/platform/control.hpp>

#include <cstdlib>

namespace praxhost {

void applyLogLevels(const std::optional<std::string>& levelText)
{
    namespace platform = krprax::platform;
    if (!levelText) {
        // With the variable set, masks and stderr logging are left as they are.
        if (std::getenv("KRPRAX_LOG_LEVELS") == nullptr) {
            platform::setAllLoggerMasks(foundation::core::log::exceptionLevel);
            platform::setStderrLogging(true);
        }
        return;
    }
    const platform::LogLevels levels = platform::parseLogLevels(*levelText);
    // Checked before any mask is set, so a refused text changes nothing.
    if (!levels.rejected.empty()) {
        throw HostFailure(ExitUsage, "--log: '" + levels.rejected.front() + "' is not NAME=MASK");
    }
    // Without a "*" entry, loggers not named get mask 0.
    platform::setAllLoggerMasks(levels.everyLogger.value_or(0));
    // As in KRPRAX_LOG_LEVELS: the HTTP client's failures stay on unless "*" or its own entry says otherwise.
    if (!levels.everyLogger) {
        platform::setLoggerMask(platform::httpLoggerName, platform::httpFailureLevel);
    }
    // Named masks come after the general one so that they override it: with "prax=1,*=17" prax
    // ends at 1 and the others at 17, whatever their order in the text.
    for (const auto& [name, mask] : levels.masks) {
        platform::setLoggerMask(name, mask);
    }
    platform::setStderrLogging(true);
}

}  // namespace praxhost
