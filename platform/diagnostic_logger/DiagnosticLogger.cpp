// SPDX-License-Identifier: MIT
#include "host/diagnostic_logger.hpp"

#include "platform/diagnostic_logger/LogAttributes.hpp"
#include "platform/diagnostic_logger/LoggerRegistry.hpp"
#include "platform/diagnostic_logger/StderrLogging.hpp"

#include <boost/log/attributes/attribute_set.hpp>
#include <boost/log/attributes/attribute_value_impl.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/core/core.hpp>

namespace foundation::core::log {

// Records go to the logging core directly, the severity and the text as values of the
// record: Boost's severity loggers and record streams keep per-thread state in statics
// that the process's exit destroys, and records are still written then. The core itself
// lives on, since this logger, never destroyed either, holds it.
struct basic_diagnostic_logger<char>::Impl {
    boost::log::core_ptr core = boost::log::core::get();
    boost::log::attribute_set attributes;
};

basic_diagnostic_logger<char>::basic_diagnostic_logger(const std::string& name)
    : name_(name), mask_(&krprax::platform::LoggerRegistry::instance().maskFor(name)), impl_(std::make_unique<Impl>())
{
    krprax::platform::StderrLogging::instance();
    impl_->attributes.insert(krprax::platform::log_attributes::loggerNameId,
                             boost::log::attributes::constant<std::string>(name));
}

basic_diagnostic_logger<char>::~basic_diagnostic_logger() = default;

void basic_diagnostic_logger<char>::write(unsigned level, const std::string& text) const
{
    boost::log::record record = impl_->core->open_record(impl_->attributes);
    if (!record) {
        return;
    }
    auto& values = record.attribute_values();
    values.insert(krprax::platform::log_attributes::severityId, boost::log::attributes::make_attribute_value(level));
    values.insert(krprax::platform::log_attributes::messageId, boost::log::attributes::make_attribute_value(text));
    impl_->core->push_record(std::move(record));
}

}  // namespace foundation::core::log
