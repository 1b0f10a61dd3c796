// SPDX-License-Identifier: MIT
// Seeded fault: a logger that filters in its sink. The platform turns every level on at the
// logger, so the caller's level test passes and the text is built, and only the write drops
// what the host's mask has off.
#include "realSymbol.hpp"

#include <krprax/host/diagnostic_logger.hpp>
#include <krprax/platform/control.hpp>

#include <map>
#include <mutex>

namespace {

std::mutex masksMutex;
std::map<std::string, unsigned> hostMasks;

}  // namespace

void krprax::platform::setLoggerMask(const std::string& loggerName, unsigned mask)
{
    static const auto real = conformance::faults::realSymbol<void (*)(const std::string&, unsigned)>(
        "_ZN6krprax8platform13setLoggerMaskERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEj");
    {
        const std::lock_guard lock(masksMutex);
        hostMasks[loggerName] = mask;
    }
    real(loggerName, ~0u);
}

void foundation::core::log::basic_diagnostic_logger<char>::write(unsigned level, const std::string& text) const
{
    static const auto real =
        krprax::conformance::faults::realSymbol<void (*)(const basic_diagnostic_logger*, unsigned, const std::string&)>(
            "_ZNK10foundation4core3log23basic_diagnostic_loggerIcE5writeEjRKNSt7__cxx1112basic_stringIcSt11char_"
            "traitsIcESaIcEEE");
    {
        const std::lock_guard lock(masksMutex);
        const auto found = hostMasks.find(name());
        if (found != hostMasks.end() && (found->second & level) == 0) {
            return;
        }
    }
    real(this, level, text);
}
