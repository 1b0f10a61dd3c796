// SPDX-License-Identifier: MIT
// The logger part of the control header.
#include <krprax/platform/control.hpp>

#include "platform/diagnostic_logger/LoggerRegistry.hpp"
#include "platform/diagnostic_logger/StderrLogging.hpp"

namespace krprax::platform {

void setLoggerMask(const std::string& loggerName, unsigned mask)
{
    LoggerRegistry::instance().setMask(loggerName, mask);
}

void setAllLoggerMasks(unsigned mask)
{
    LoggerRegistry::instance().setAllMasks(mask);
}

void setStderrLogging(bool enabled)
{
    StderrLogging::instance().enable(enabled);
}

}  // namespace krprax::platform
