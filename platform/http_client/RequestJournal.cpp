// SPDX-License-Identifier: MIT
#include "platform/http_client/RequestJournal.hpp"

#include "platform/http_client/redactedUrl.hpp"
#include "shared/secretFingerprint/secretFingerprint.hpp"
#include <krprax/host/diagnostic_logger.hpp>
#include <krprax/platform/control.hpp>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <strings.h>

namespace krprax::platform {
namespace {

using Response = foundation::httpclient::WebServiceClient::WebServiceResponse;
using Json = nlohmann::ordered_json;

const foundation::core::log::diagnostic_logger& journalLogger()
{
    static const auto* const logger = new foundation::core::log::diagnostic_logger(httpLoggerName);
    return *logger;
}

std::string utcTimeText(std::chrono::system_clock::time_point when)
{
    const auto since = when.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
    return std::string(text) + fraction;
}

std::string base64(const std::string& bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The key as the collector stores it; the same header carrying anything else (the
// configuration request's client key) shows only that something was sent.
Json shownHeaders(const foundation::httpclient::WebServiceClient::HeaderMap& headers)
{
    Json shown = Json::object();
    for (const auto& [name, value] : headers) {
        if (strcasecmp(name.c_str(), prax::util::secretHeader) == 0) {
            shown[name] =
                value == frontEnd().applicationKey ? prax::util::secretFingerprint(value) : std::string("********");
        } else {
            shown[name] = value;
        }
    }
    return shown;
}

// Anything that is not UTF-8 (a header a host set) is shown with U+FFFD.
std::string jsonLine(const Json& entry)
{
    return entry.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

// The entry with its body and outcome. A body that is not UTF-8 cannot be a JSON string as
// it is: it then goes as base64, byte for byte. Serialised once when it is text.
std::string entryLine(Json& entry, const std::string& body, Json outcome)
{
    entry["body"] = body;
    entry["outcome"] = outcome;
    try {
        return entry.dump() + '\n';
    } catch (const Json::type_error&) {
    }
    entry.erase("body");
    entry.erase("outcome");
    entry["bodyBase64"] = base64(body);
    entry["outcome"] = std::move(outcome);
    return jsonLine(entry);
}

// One file at a time, process-wide: every client of the process appends to it, from
// whichever worker runs it, one line at a time.
class JournalFile {
public:
    void append(const std::string& file, std::size_t maxBytes, std::string line, Json& entry, std::size_t bodySize)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (file != path_) {
            closeFile();
            path_ = file;
        }
        if (descriptor_ >= 0 && !stillNamed()) {
            closeFile();  // removed or renamed away (another process rotated it): begin anew
        }
        if (descriptor_ < 0 && !openFile()) {
            return;
        }
        if (line.size() > maxBytes) {
            entry.erase("body");
            entry.erase("bodyBase64");
            entry["bodyLeftOut"] = std::to_string(bodySize) + " bytes, more than the journal's bound of " +
                                   std::to_string(maxBytes) + " bytes";
            line = jsonLine(entry);
            if (line.size() > maxBytes) {
                return;  // a bound too small for any entry
            }
        }
        struct stat status {};
        if (fstat(descriptor_, &status) != 0) {
            refuse(std::string("its size cannot be read: ") + std::strerror(errno));
            return;
        }
        if (static_cast<std::size_t>(status.st_size) + line.size() > maxBytes && !rotate()) {
            return;
        }
        writeAll(line);
    }

private:
    bool openFile()
    {
        // Never through a link, never blocking on a FIFO; created private to the user.
        descriptor_ =
            open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
        if (descriptor_ < 0) {
            refuse(errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
            return false;
        }
        struct stat status {};
        const char* problem = nullptr;
        if (fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
            problem = "it is not a regular file";
        } else if (status.st_uid != geteuid()) {
            problem = "it belongs to another user";
        } else if ((status.st_mode & 077) != 0 && fchmod(descriptor_, 0600) != 0) {
            problem = "it cannot be made private to its owner";
        }
        if (problem != nullptr) {
            closeFile();
            refuse(problem);
            return false;
        }
        return true;
    }

    bool stillNamed() const
    {
        struct stat named {};
        struct stat opened {};
        return lstat(path_.c_str(), &named) == 0 && fstat(descriptor_, &opened) == 0 && named.st_dev == opened.st_dev &&
               named.st_ino == opened.st_ino;
    }

    // FILE becomes FILE.1 (a link of that name is replaced, not followed) and a new FILE is begun.
    bool rotate()
    {
        if (rename(path_.c_str(), (path_ + ".1").c_str()) != 0) {
            refuse(std::string("it cannot be renamed to ") + path_ + ".1: " + std::strerror(errno));
            closeFile();
            return false;
        }
        closeFile();
        return openFile();
    }

    void writeAll(const std::string& line)
    {
        std::size_t written = 0;
        while (written < line.size()) {
            const ssize_t now = write(descriptor_, line.data() + written, line.size() - written);
            if (now < 0 && errno == EINTR) {
                continue;
            }
            if (now <= 0) {
                refuse(std::string("a write failed: ") + std::strerror(errno));
                return;
            }
            written += static_cast<std::size_t>(now);
        }
    }

    void closeFile()
    {
        if (descriptor_ >= 0) {
            close(descriptor_);
            descriptor_ = -1;
        }
    }

    // Once per file: a journal is the user's view, it never decides whether a request goes.
    void refuse(const std::string& why)
    {
        if (refused_.insert(path_).second) {
            journalLogger().log(httpFailureLevel, "request journal ", path_, " not written: ", why,
                                "; requests go on without it");
        }
    }

    std::mutex mutex_;
    std::string path_;
    int descriptor_ = -1;
    std::set<std::string> refused_;
};

JournalFile& journalFile()
{
    // Never destroyed: a worker that stop let go may still post while the process exits.
    static auto* const journal = new JournalFile();
    return *journal;
}

void record(const HttpClientOptions& options, const JournalRequest& request,
            std::chrono::system_clock::time_point began, Json outcome)
{
    try {
        Json entry;
        entry["time"] = utcTimeText(began);
        entry["method"] = request.method;
        entry["url"] = foundation::httpclient::urlWithoutUserInformation(request.url);
        entry["headers"] = shownHeaders(request.headers);
        std::string line = entryLine(entry, request.body, std::move(outcome));
        journalFile().append(options.journalFile, options.journalMaxBytes, std::move(line), entry, request.body.size());
    } catch (const std::exception& error) {
        journalLogger().log(httpFailureLevel, "request journal: an entry was not written: ", error.what());
    }
}

}  // namespace

Response journaled(const JournalRequest& request, const std::function<Response()>& perform)
{
    const HttpClientOptions options = httpClientOptions();
    if (options.journalFile.empty()) {
        return perform();
    }
    const auto began = std::chrono::system_clock::now();
    Response response;
    try {
        response = perform();
    } catch (const std::exception& failure) {
        record(options, request, began, Json{{"failure", failure.what()}});
        throw;
    }
    record(options, request, began, Json{{"status", response.status}});
    return response;
}

}  // namespace krprax::platform
