// SPDX-License-Identifier: MIT
#include "udc/DoubleTranslator.hpp"

#include <locale>
#include <sstream>

namespace prax::detail {

// Turns a double into text through a private stream: 2.5 gives "2.5", and a failed write gives
// none instead.
boost::optional<std::string> DoubleTranslator::put_value(double value) const
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(16);
    out << value;
    if (out.fail()) {
        return boost::none;
    }
    return out.str();
}

}  // namespace prax::detail
