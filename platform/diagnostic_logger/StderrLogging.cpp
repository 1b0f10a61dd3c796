// SPDX-License-Identifier: MIT
#include "platform/diagnostic_logger/StderrLogging.hpp"

#include "platform/diagnostic_logger/LogAttributes.hpp"
#include "platform/diagnostic_logger/LoggerRegistry.hpp"
#include "platform/diagnostic_logger/LoggingCore.hpp"
#include <krprax/platform/control.hpp>

#include <boost/core/null_deleter.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/expressions/attr.hpp>
#include <boost/log/expressions/predicates/has_attr.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/utility/formatting_ostream.hpp>

#include <iostream>

namespace krprax::platform {

namespace {

// Prints log records to std::cerr as local time, logger name, level in brackets and message,
// leaving a missing attribute's place empty. Creating the singleton installs one sink, for every
// logger or for the HTTP client's alone, as the registry read it from the environment. enable()
// later removes that sink and may install a new one. Both work under the mutex, which guards
// sink_.
void formatRecord(const boost::log::record_view& record, boost::log::formatting_ostream& out)
{
    out << boost::posix_time::to_iso_extended_string(boost::posix_time::microsec_clock::local_time()) << ' ';
    if (const auto logger = boost::log::extract<std::string>(log_attributes::loggerNameId, record)) {
        out << logger.get();
    }
    out << '[';
    if (const auto level = boost::log::extract<unsigned>(log_attributes::severityId, record)) {
        out << level.get();
    }
    out << "] ";
    if (const auto message = boost::log::extract<std::string>(log_attributes::messageId, record)) {
        out << message.get();
    }
}

}  // namespace

StderrLogging& StderrLogging::instance()
{
    // Never destroyed, like the logger masks it serves.
    static StderrLogging* const logging = new StderrLogging();
    return *logging;
}

StderrLogging::StderrLogging()
{
    std::lock_guard<std::mutex> lock(mutex_);
    install(LoggerRegistry::instance().environmentEnablesLogging());
}

void StderrLogging::enable(bool enabled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The old sink goes first, even when enabling: two sinks would print a record twice. This is
    // also how output limited to the HTTP logger widens to every logger.
    if (sink_) {
        loggingCore()->remove_sink(sink_);
        sink_.reset();
    }
    if (enabled) {
        install(true);
    }
}

// Call with mutex_ held and no sink installed, since sink_ is overwritten here.
void StderrLogging::install(bool everyLogger)
{
    namespace sinks = boost::log::sinks;
    namespace expressions = boost::log::expressions;
    auto backend = boost::make_shared<sinks::text_ostream_backend>();
    // std::cerr is not owned, so the null deleter keeps the shared pointer from deleting it when
    // the backend goes.
    backend->add_stream(boost::shared_ptr<std::ostream>(&std::cerr, boost::null_deleter()));
    // Flushes after each record, so the last lines before a crash are not left in a buffer.
    backend->auto_flush(true);
    auto frontend = boost::make_shared<sinks::synchronous_sink<sinks::text_ostream_backend>>(backend);
    if (everyLogger) {
        frontend->set_filter(expressions::has_attr<std::string>(log_attributes::loggerNameId));
    } else {
        frontend->set_filter([](const boost::log::attribute_value_set& values) {
            const auto name = boost::log::extract<std::string>(log_attributes::loggerNameId, values);
            // The name is tested first because a record without one extracts to an empty
            // reference, which must not be read.
            return name && name.get() == httpLoggerName;
        });
    }
    frontend->set_formatter(&formatRecord);
    // Added only once filter and formatter are set, as another thread may write a record the
    // moment the core knows the sink.
    loggingCore()->add_sink(frontend);
    sink_ = frontend;
}

}  // namespace krprax::platform
