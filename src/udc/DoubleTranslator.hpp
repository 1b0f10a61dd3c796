// SPDX-License-Identifier: MIT
#pragma once

#include <boost/optional.hpp>

#include <string>

namespace prax::detail {

// Writes doubles with 16 significant digits in the classic locale, so 0.1 reads "0.1"
// whatever the host's global locale is; Boost's own translator uses 17 digits
// ("0.10000000000000001") and the global locale ("1.234.567,25" under de_DE).
struct DoubleTranslator {
    using internal_type = std::string;
    using external_type = double;

    boost::optional<std::string> put_value(double value) const;
};

}  // namespace prax::detail
