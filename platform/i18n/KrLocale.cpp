// SPDX-License-Identifier: MIT
#include <krprax/host/i18n.hpp>

#include "platform/i18n/localeTag.hpp"
#include <krprax/platform/control.hpp>

#include <cstdlib>
#include <mutex>
#include <optional>

namespace krprax::platform {
namespace {
std::mutex localeMutex;
std::optional<std::string>& chosenLocaleName()
{
    // Never destroyed, like the locale it chooses.
    static auto* const name = new std::optional<std::string>();
    return *name;
}
}  // namespace

void setLocaleName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(localeMutex);
    chosenLocaleName() = name;
}

}  // namespace krprax::platform

namespace fl::i18n {

KrLocale::KrLocale(std::string name) : name_(std::move(name)) {}

std::string KrLocale::getLocaleName(int /*category*/) const
{
    return name_;
}

const KrLocale& KrLocale::global()
{
    // Never destroyed: a worker that stop let go may still post while the process exits.
    static const KrLocale* const locale = [] {
        std::lock_guard<std::mutex> lock(krprax::platform::localeMutex);
        const std::optional<std::string>& chosen = krprax::platform::chosenLocaleName();
        return new KrLocale(chosen ? *chosen
                                   : krprax::platform::localeTag(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                                                 std::getenv("LANG")));
    }();
    return *locale;
}

}  // namespace fl::i18n
