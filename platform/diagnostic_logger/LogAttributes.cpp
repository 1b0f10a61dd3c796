// SPDX-License-Identifier: MIT
#include "platform/diagnostic_logger/LogAttributes.hpp"

namespace krprax::platform::log_attributes {

const boost::log::attribute_name loggerNameId = loggerName.get_name();
const boost::log::attribute_name severityId = severity.get_name();
const boost::log::attribute_name messageId = boost::log::expressions::tag::smessage::get_name();

}  // namespace krprax::platform::log_attributes
