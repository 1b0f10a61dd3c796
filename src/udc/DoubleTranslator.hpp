#pragma once

#include <boost/optional.hpp>

#include <string>

namespace prax::detail {

// Writes doubles with 16 significant digits through a stream imbued with the global
// locale, so 0.1 reads "0.1"; Boost's own translator uses 17 digits ("0.10000000000000001").
struct DoubleTranslator {
    using internal_type = std::string;
    using external_type = double;

    boost::optional<std::string> put_value(double value) const;
};

}  // namespace prax::detail
