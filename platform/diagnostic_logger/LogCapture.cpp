// SPDX-License-Identifier: MIT
#include <krprax/platform/control.hpp>

#include "platform/diagnostic_logger/LogAttributes.hpp"
#include "platform/diagnostic_logger/LoggingCore.hpp"

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/expressions/predicates/has_attr.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <sstream>

namespace krprax::platform {

namespace {
// Copies each record that carries a logger name into a list in memory, which a caller can then
// read, search or wait on. Constructing a LogCapture adds a synchronous sink to the logging core;
// the core hands records to CaptureBackend::consume on the writing thread, which appends them to
// the shared CapturedRecords and wakes any waiter. The query methods read that same list under its
// mutex. Destruction takes the sink off the core, while the list lives until its last owner lets
// go.
bool mentions(const LogRecord& record, const std::string& fragment)
{
    return record.message.find(fragment) != std::string::npos;
}

struct CapturedRecords {
    mutable std::mutex mutex;
    mutable std::condition_variable recorded;
    std::vector<LogRecord> records;

    // Takes no lock itself, so the caller must hold the mutex. An empty fragment matches whatever
    // record there is, but an empty list still answers false.
    bool anyContains(const std::string& fragment) const
    {
        return std::any_of(records.begin(), records.end(),
                           [&](const LogRecord& record) { return mentions(record, fragment); });
    }
};

// Holds the captured records by shared ownership: the core may still be feeding a record
// while the capture goes away.
class CaptureBackend : public boost::log::sinks::basic_sink_backend<boost::log::sinks::concurrent_feeding> {
public:
    explicit CaptureBackend(std::shared_ptr<CapturedRecords> store) : store_(std::move(store)) {}

    // With concurrent feeding the sink front end does not serialise calls, so several writers may
    // be in here at once. The record is therefore built in a local, and only the append needs the
    // lock.
    void consume(const boost::log::record_view& view)
    {
        LogRecord record;
        // An attribute that is absent or of another type extracts to nothing, and the field keeps
        // its default: empty text or level 0.
        if (const auto logger = boost::log::extract<std::string>(log_attributes::loggerNameId, view)) {
            record.logger = logger.get();
        }
        if (const auto level = boost::log::extract<unsigned>(log_attributes::severityId, view)) {
            record.level = level.get();
        }
        if (const auto message = boost::log::extract<std::string>(log_attributes::messageId, view)) {
            record.message = message.get();
        }
        {
            std::lock_guard<std::mutex> lock(store_->mutex);
            store_->records.push_back(std::move(record));
        }
        // Notified after the lock is released, so a woken waiter does not run straight into a
        // mutex still held here.
        store_->recorded.notify_all();
    }

private:
    std::shared_ptr<CapturedRecords> store_;
};

}  // namespace

struct LogCapture::Impl {
    std::shared_ptr<CapturedRecords> store = std::make_shared<CapturedRecords>();
    boost::shared_ptr<boost::log::sinks::sink> sink;
};

LogCapture::LogCapture() : impl_(std::make_shared<Impl>())
{
    auto sink = boost::make_shared<boost::log::sinks::synchronous_sink<CaptureBackend>>(
        boost::make_shared<CaptureBackend>(impl_->store));
    // Set before the sink is added, so records without a logger name, such as a host's own
    // Boost.Log output, never reach the list.
    sink->set_filter(boost::log::expressions::has_attr<std::string>(log_attributes::loggerNameId));
    impl_->sink = sink;
    loggingCore()->add_sink(sink);
}

LogCapture::~LogCapture()
{
    loggingCore()->remove_sink(impl_->sink);
    impl_->sink.reset();
}

std::vector<LogRecord> LogCapture::records() const
{
    std::lock_guard<std::mutex> lock(impl_->store->mutex);
    return impl_->store->records;
}

std::string LogCapture::text() const
{
    std::ostringstream text;
    // records() returns a copy made under the lock, so formatting runs without holding up writers.
    for (const LogRecord& record : records()) {
        text << record.logger << '[' << record.level << "] " << record.message << '\n';
    }
    return text.str();
}

bool LogCapture::contains(const std::string& fragment) const
{
    std::lock_guard<std::mutex> lock(impl_->store->mutex);
    return impl_->store->anyContains(fragment);
}

std::size_t LogCapture::count(const std::string& fragment) const
{
    std::lock_guard<std::mutex> lock(impl_->store->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->store->records.begin(), impl_->store->records.end(),
                                                  [&](const LogRecord& record) { return mentions(record, fragment); }));
}

bool LogCapture::waitFor(const std::string& fragment, std::chrono::milliseconds timeout) const
{
    CapturedRecords& store = *impl_->store;
    std::unique_lock<std::mutex> lock(store.mutex);
    // Each wake looks at the records added since the last one only: a writer adding records
    // by the thousand would otherwise wait for a scan of all before it at every record.
    std::size_t seen = 0;
    // The predicate runs once before any waiting, so a record captured earlier also counts. With 5
    // records seen and 2 added, the next wake scans only indexes 5 and 6. The lock is released
    // while waiting, which lets consume append.
    return store.recorded.wait_for(lock, timeout, [&] {
        if (seen > store.records.size()) {
            seen = 0;  // cleared meanwhile
        }
        const auto unseen = store.records.begin() + static_cast<std::ptrdiff_t>(seen);
        seen = store.records.size();
        return std::any_of(unseen, store.records.end(),
                           [&](const LogRecord& record) { return mentions(record, fragment); });
    });
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(impl_->store->mutex);
    impl_->store->records.clear();
}

}  // namespace krprax::platform
