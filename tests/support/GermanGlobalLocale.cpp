// SPDX-License-Identifier: MIT
#include "support/GermanGlobalLocale.hpp"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace krprax::test {
namespace {

constexpr const char* germanName = "de_DE.UTF-8";

std::optional<std::locale> named()
{
    try {
        return std::locale(germanName);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

bool installed()
{
    return std::system("locale -a 2>/dev/null | grep -qix 'de_DE.utf8'") == 0;
}

}  // namespace

std::optional<std::locale> GermanGlobalLocale::locale()
{
    // Looked up in a child first: glibc remembers a locale it did not find for the rest of
    // the process. localedef is what locale-gen runs for one locale, here into a folder of
    // its own, which a process that has mapped the locale archive still finds.
    // Another test process may be generating it at the same time: what counts is that it
    // is there afterwards.
    if (!installed() && ::geteuid() == 0) {
        // Fortified glibc insists on the status being taken, though only the result counts.
        [[maybe_unused]] const int status =
            std::system("localedef --no-archive -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1");
    }
    if (!installed()) {
        return std::nullopt;
    }
    return named();
}

GermanGlobalLocale::GermanGlobalLocale(const std::locale& german) : previous_(std::locale::global(german)) {}

GermanGlobalLocale::~GermanGlobalLocale()
{
    std::locale::global(previous_);
}

}  // namespace krprax::test
