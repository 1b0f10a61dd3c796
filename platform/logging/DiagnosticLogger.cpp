// SPDX-License-Identifier: MIT
#include "host/diagnostic_logger.hpp"

#include "platform/logging/LogAttributes.hpp"
#include "platform/logging/LoggerRegistry.hpp"
#include "platform/logging/StderrLogging.hpp"

#include <boost/log/attributes/constant.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>

namespace foundation::core::log {

struct basic_diagnostic_logger<char>::Impl {
    boost::log::sources::severity_logger_mt<unsigned> logger;
};

basic_diagnostic_logger<char>::basic_diagnostic_logger(const std::string& name)
    : name_(name), mask_(&krprax::platform::LoggerRegistry::instance().maskFor(name)), impl_(std::make_unique<Impl>())
{
    krprax::platform::StderrLogging::instance();
    impl_->logger.add_attribute(krprax::platform::log_attributes::loggerName.get_name(),
                                boost::log::attributes::constant<std::string>(name));
}

basic_diagnostic_logger<char>::~basic_diagnostic_logger() = default;

void basic_diagnostic_logger<char>::write(unsigned level, const std::string& text) const
{
    boost::log::record record = impl_->logger.open_record(boost::log::keywords::severity = level);
    if (!record) {
        return;
    }
    boost::log::record_ostream stream(record);
    stream << text;
    stream.flush();
    impl_->logger.push_record(std::move(record));
}

}  // namespace foundation::core::log
