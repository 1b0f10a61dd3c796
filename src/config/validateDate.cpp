// SPDX-License-Identifier: MIT
#include "config/validateDate.hpp"

#include "config/configLogger.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <locale>
#include <sstream>

namespace prax::detail {

// Parses the text through a stream carrying a date facet and accepts it when a real time point
// comes out, tracing input and outcome.
bool validateDate(const std::string& text)
{
    std::istringstream in(text);
    // The locale owns the facet.
    in.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_input_facet("%Y-%m-%d")));
    boost::posix_time::ptime date;  // not-a-date-time until read
    in >> date;
    // A failed extraction does not throw here and leaves date unset, so "2024-02-30" gives false.
    const bool valid = !date.is_not_a_date_time();
    using foundation::core::log::traceLevel;
    configLogger.log(traceLevel, "*********************************** dateToValidate = ", text);
    // The logger formats through its own stream, without the facet above; an unset date prints as
    // not-a-date-time.
    configLogger.log(traceLevel, "*********************************** date = ", date);
    configLogger.log(traceLevel, "*********************************** valid = ", valid);
    return valid;
}

}  // namespace prax::detail
