// SPDX-License-Identifier: MIT
#include <krprax/host/diagnostic_logger.hpp>

#include "platform/diagnostic_logger/LogAttributes.hpp"
#include "platform/diagnostic_logger/LoggerRegistry.hpp"
#include "platform/diagnostic_logger/LoggingCore.hpp"
#include "platform/diagnostic_logger/StderrLogging.hpp"

#include <boost/log/attributes/attribute_set.hpp>
#include <boost/log/attributes/attribute_value_impl.hpp>
#include <boost/log/attributes/constant.hpp>

namespace foundation::core::log {

// Records go to the logging core directly, the severity and the text as values of the
// record: Boost's severity loggers and record streams keep per-thread state in statics
// that the process's exit destroys, and records are still written then (and loggers still
// made), so the core is the one the platform holds from load on.
struct basic_diagnostic_logger<char>::Impl {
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
    const boost::log::core_ptr& core = krprax::platform::loggingCore();
    boost::log::record record = core->open_record(impl_->attributes);
    if (!record) {
        return;
    }
    auto& values = record.attribute_values();
    values.insert(krprax::platform::log_attributes::severityId, boost::log::attributes::make_attribute_value(level));
    values.insert(krprax::platform::log_attributes::messageId, boost::log::attributes::make_attribute_value(text));
    core->push_record(std::move(record));
}

}  // namespace foundation::core::log
