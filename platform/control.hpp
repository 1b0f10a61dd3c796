// SPDX-License-Identifier: MIT
// What a host program or a test sets on the stand-in platform: front-end answers,
// product facts, preferences, install path, run mode, logger masks, log capture,
// notifications, HTTP client options and settings persistence; and the two routines a host
// program shares with the platform, reading a logger mask list and showing a typed setting.
#pragma once

#include <krprax/host/frontend.hpp>
#include <krprax/host/notifications.hpp>
#include <krprax/host/prax_service.hpp>

#include <boost/any.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace krprax::platform {

// ---- front end -------------------------------------------------------------------------
struct FrontEndAnswers {
    std::string sessionKey;  // empty: a fresh UUID is made at first use
    bool optInChosen = true;
    std::string applicationName = "prax-host";
    std::string applicationKey;
    std::string machineHash;
    std::string settingsGroup = "prax_host";
    bool dataStreamsEnabled = true;
    std::array<bool, 11> dataStreamEnabled{true, true, true, true, true, true, true, true, true, true, true};
    std::array<std::string, 11> dataStreamNames;  // empty entries get built-in names
    // Run inside the opt-in query, on the thread that asks (the worker at session stop),
    // before it answers: a front end doing work of its own there.
    std::function<void()> duringOptInQuery;
};
void setFrontEnd(const FrontEndAnswers& answers);
FrontEndAnswers frontEnd();

// The object prax::sendUnhandledError and prax::sendWarning forward to (nullptr: none).
void registerService(prax::detail::PRAXService* service);

// ---- whether to collect here ----------------------------------------------------------
// Asked by a host before it loads the module: when collection is not allowed it loads
// nothing, sends nothing and shows `reason` (one line naming the variable or file). Read
// anew at every call. Not allowed when
//   - DO_NOT_TRACK is set to anything but "0" or "";
//   - the administrator's file (/etc/krprax/collection.conf, a build-time value) says
//     "collect = no";
//   - the user's file ($XDG_CONFIG_HOME/krprax/collection.conf, else
//     ~/.config/krprax/collection.conf) says "collect = no".
// Each file holds that one key, "collect = yes" or "collect = no", with blank lines and
// "#" comments; a missing file says nothing, and any "no" stands. A file that cannot be read, is not a regular
// file, is larger than 64 KiB or holds any other line says no, naming the line: a typo in a
// policy must not turn collection on. Any no wins, so a user's "yes" never overrides the
// administrator's "no".
struct CollectionPermission {
    bool allowed = true;
    std::string reason;  // when not allowed, e.g. "DO_NOT_TRACK is set"
};
CollectionPermission collectionPermission();
// For tests: the administrator's file read instead of the built-in one (empty: the built-in
// one again). Deliberately no environment variable: a user could point it elsewhere.
void setCollectionPolicyFile(const std::string& file);

// ---- product facts ---------------------------------------------------------------------
struct ProductFacts {
    std::set<std::string> productsInUse;
    std::string machineHash;
    std::string licenseNumber;
    std::string entitlementId;
    std::string kavlorVersion;
    std::string releaseFamily;
    std::string osPlatform;
    std::string osVersion;
};
// Unset facts default to values read from this machine (/etc/os-release, uname, ...).
void setProductFacts(const ProductFacts& facts);
ProductFacts productFacts();
// The named query ("machineHash", "productsInUse", ...) throws std::runtime_error until
// cleared with an empty name.
void setFailingProductQuery(const std::string& queryName);
// getProductInfoService() throws until cleared; the service is then made at its next use.
void setProductInfoServiceUnavailable(bool unavailable);
// getProductInfoService() answers an empty pointer until cleared.
void setProductInfoServiceAnswersNull(bool answersNull);

// ---- preferences, run mode, installation -----------------------------------------------
void setPreference(const std::string& name, const std::string& value);  // value with its type character
void clearPreference(const std::string& name);
void clearPreferences();
void setStandaloneMode(bool standalone);
void setInstallPath(const std::u16string& path);
// Before the first use of the global locale; otherwise LC_ALL/LC_MESSAGES/LANG decide.
// The global locale is fixed at its first use: a later call has no effect.
void setLocaleName(const std::string& name);

// ---- loggers ---------------------------------------------------------------------------
// Masks also come from KRPRAX_LOG_LEVELS, e.g. "prax=1,prax_config=1,*=17" ("*": every
// name without an entry of its own). Changes reach loggers that already exist. Without
// either, every mask is 0 but the HTTP client's (httpLoggerName), which is httpFailureLevel.
void setLoggerMask(const std::string& loggerName, unsigned mask);
// Every name, also those of loggers made later.
void setAllLoggerMasks(unsigned mask);
// Records of every logger to stderr with time, logger name and level (false: none). At
// start: every logger's when KRPRAX_LOG_LEVELS enables some level, else httpLoggerName's.
void setStderrLogging(bool enabled);

// Logger masks read from text such as "prax=1,prax_config=1,*=17", as KRPRAX_LOG_LEVELS is
// read: a mask is a decimal or 0x-prefixed number; entries are separated by commas, blanks
// around names and masks are ignored; a later entry for the same name wins.
struct LogLevels {
    std::map<std::string, unsigned> masks;  // by logger name
    std::optional<unsigned> everyLogger;    // from "*": every name without its own entry
    std::vector<std::string> rejected;      // entries that were not "name=mask"
};
LogLevels parseLogLevels(const std::string& text);

struct LogRecord {
    std::string logger;
    unsigned level = 0;
    std::string message;
};

// Collects every record written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    std::string text() const;  // every record, one per line: "logger[level] message"
    // Fragments are looked for in the records' messages.
    bool contains(const std::string& fragment) const;
    std::size_t count(const std::string& fragment) const;
    // Waits until a record contains the fragment, or the deadline passes.
    bool waitFor(const std::string& fragment, std::chrono::milliseconds timeout) const;
    void clear();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// ---- notifications ---------------------------------------------------------------------
void raiseUnhandledError(const ErrorEnvelope& error);
void issueWarning(const builtins::Warning& warning);

// ---- HTTP client -----------------------------------------------------------------------
struct HttpClientOptions {
    std::string caFile;  // empty: the file SSL_CERT_FILE names, else the system's CA bundle
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds requestTimeout{30000};
    std::size_t maxResponseBytes = 1 << 20;
    // Every request the client makes, one JSON line each, appended to this file for the user
    // to read (empty: none; docs/what-leaves-the-machine.md lists the fields). Created 0600,
    // never opened through a symbolic link; at journalMaxBytes it is renamed to FILE.1
    // (replacing the previous one) and a new FILE begun.
    std::string journalFile;
    std::size_t journalMaxBytes = 4 << 20;
};
void setHttpClientOptions(const HttpClientOptions& options);
HttpClientOptions httpClientOptions();

// Requests of every platform HTTP client in this process so far. A request is completed
// when the server answered it with a 2xx status; any other status and every transport
// failure (no connection, proxy, TLS, time-out) count as failed. Posts are the event
// transactions, gets the configuration requests.
struct HttpRequestCounts {
    std::uint64_t postsCompleted = 0;
    std::uint64_t postsFailed = 0;
    std::uint64_t getsCompleted = 0;
    std::uint64_t getsFailed = 0;
};
HttpRequestCounts httpRequestCounts();
// Requests of every platform HTTP client in this process begun and not yet ended: read after
// a stop that let its busy worker go, the request the worker was still in (not yet counted
// above), so a host can say that it and what was queued behind it may never arrive.
std::uint64_t httpRequestsInFlight();

// Failed requests, by cause: the first failure of each cause is written at httpFailureLevel
// of the logger httpLoggerName, which is on unless KRPRAX_LOG_LEVELS or setLoggerMask turn it
// off ("http=0" or a "*" without it), e.g.
//   POST https://127.0.0.1:8443/udc/service/v1/events failed (refused): Failed to connect ...
// A cause is the method, the address (the URL without credentials, query and fragment, and
// the proxy's when one was used) and the reason: "certificate" (the server's certificate is
// not trusted or does not match), "resolve" (the host or proxy name is unknown), "refused"
// (nothing accepts connections there), "time-out", "status" (answered, but not with 2xx),
// "too large" (a response past maxResponseBytes), "proxy" (a proxy was named but is refused,
// by its scheme, host or port, so nothing was sent: the line says why, never quoting a
// value), "proxy authentication" (the proxy answered 407: the line says whether credentials
// were offered and which source named the proxy), "plain http" (an http:// or scheme-less
// address got an empty reply: the service speaks HTTPS) or "transport" (any other failure).
inline constexpr char httpLoggerName[] = "http";
inline constexpr unsigned httpFailureLevel = 16;
struct HttpFailureCause {
    std::string method;
    std::string address;
    std::string reason;
    std::uint64_t count = 0;
};
std::vector<HttpFailureCause> httpFailureCauses();

// ---- settings --------------------------------------------------------------------------
// The file's settings replace the store's; a missing file leaves the store empty. A file
// that is not a settings file raises std::runtime_error and leaves the store as it was.
void loadSettings(const std::string& file);
// Every value with its exact type. The file is replaced whole and durably, or not at all:
// std::runtime_error with the reason, before the file is touched, for a value of a type no
// configuration writes, a text XML cannot carry, a path of too many parts, a file that is
// a symbolic link or read-only; and for a failed write (a full disk, a read-only folder).
// A new file is private to its owner (0600); an existing one keeps its permissions.
void saveSettings(const std::string& file);
void resetSettings();
// getSettingsRoot() answers an empty pointer until cleared.
void setSettingsRootUnavailable(bool unavailable);

// A setting's value as saveSettings writes it, for a person to read: the type's name in a
// settings file ("int32", "u16string", "vector:bool", ...) and the value's text, a vector's
// items as "[a, b]". Nothing for a type no settings file holds.
struct SettingText {
    std::string typeName;
    std::string text;
};
std::optional<SettingText> settingText(const boost::any& value);

// Hosts sharing one settings file hold this from before loadSettings until after
// saveSettings, so their load-modify-save runs one after the other and no update is lost.
// An exclusive advisory lock (flock) on FILE.lock beside the file, which a save never
// replaces (a lock on the settings file itself would go with the inode a save renames
// away). The lock file gets the settings file's permissions (0600 while there is none), so
// only who may read the settings can hold it. Waits at most `wait` while another holds it,
// then throws std::runtime_error in one line naming the lock file and, where the system
// tells, the holder's process and user. Also throws when the lock file cannot be opened or
// created, or is not a regular file (a symbolic link, a FIFO): never blocks in open.
// Once taken, it removes the temporary copies ("FILE.save-XXXXXX", regular files only) that
// saves killed before their rename left beside the file: under the lock no save is running.
class SettingsFileLock {
public:
    static constexpr std::chrono::seconds defaultWait{10};

    explicit SettingsFileLock(const std::string& file, std::chrono::milliseconds wait = defaultWait);
    // The same wait, which also ends once `giveUp` returns true (asked whenever the lock is
    // found held, at least every 50 ms): a host told to quit need not wait out the holder.
    // Then it throws std::runtime_error saying the wait was given up, and holds nothing.
    SettingsFileLock(const std::string& file, std::chrono::milliseconds wait, const std::function<bool()>& giveUp);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;

private:
    int descriptor_;
};

}  // namespace krprax::platform
