// SPDX-License-Identifier: MIT
// de_DE.UTF-8 as the process's global locale while the object lives: a comma as decimal
// separator and dots grouping thousands, a host format that must not reach what the
// system sends or change what it reads.
#pragma once

#include <locale>
#include <optional>

namespace krprax::test {

class GermanGlobalLocale {
public:
    // The locale, generated first when it is missing and the tests run as root; none
    // when it cannot be had (the caller skips).
    static std::optional<std::locale> locale();

    explicit GermanGlobalLocale(const std::locale& german);
    ~GermanGlobalLocale();
    GermanGlobalLocale(const GermanGlobalLocale&) = delete;
    GermanGlobalLocale& operator=(const GermanGlobalLocale&) = delete;

private:
    std::locale previous_;
};

}  // namespace krprax::test
