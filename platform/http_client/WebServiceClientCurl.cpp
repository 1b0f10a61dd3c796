// SPDX-License-Identifier: MIT
#include "platform/http_client/WebServiceClientCurl.hpp"

#include "platform/http_client/HttpFailureLog.hpp"
#include "platform/http_client/HttpRequestTally.hpp"
#include "platform/http_client/RequestJournal.hpp"
#include "platform/http_client/curlRequestParts.hpp"
#include "platform/http_client/redactedUrl.hpp"
#include "platform/webproxy/ProxyOrigin.hpp"
#include <krprax/platform/control.hpp>

#include <boost/locale/encoding_utf.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace foundation::httpclient {
namespace {

// Set once the process has begun to exit: a transfer still running then (on a worker that
// stop let go) is cut short instead of outliving the process's clean-up.
std::atomic<bool> processExiting{false};

// Runs the process-wide set-up before the first handle is made. If the set-up throws, call_once
// leaves the flag unset, so the next client constructed tries again.
void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Without OpenSSL's exit-time clean-up, which would pull its state from under such
        // a transfer.
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        // Comes after the OpenSSL call above, because OpenSSL initialises itself once and curl's
        // own start would otherwise settle the exit-time behaviour first.
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl could not be initialised");
        }
        std::atexit([] { processExiting.store(true, std::memory_order_relaxed); });
    });
}

// Called by curl at least once a second while a transfer runs; non-zero aborts it.
int abortOnceExiting(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return processExiting.load(std::memory_order_relaxed) ? 1 : 0;
}

// curl_easy_setopt is variadic and converts nothing, so the argument must already have the type
// the option expects: 1L rather than 1 for a long, curl_off_t for the _LARGE options.
template <typename Value>
void setOption(CURL* handle, CURLoption option, Value value)
{
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK) {
        throw std::runtime_error(std::string("libcurl rejected an option: ") + curl_easy_strerror(code));
    }
}

// The body of one attempt. collectBody() keeps body.size() at or below limit; exceeded tells
// perform() that the transfer was stopped for size and not for another write error.
struct BodySink {
    std::string body;
    std::size_t limit;
    bool exceeded = false;
};

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& sink = *static_cast<BodySink*>(user);
    const std::size_t bytes = size * count;
    // Subtracting cannot wrap, since the body never grows past the limit, whereas adding the sizes
    // might. With a limit of 10 and 8 bytes held, a chunk of 2 fits and a chunk of 3 stops the
    // transfer.
    if (bytes > sink.limit - sink.body.size()) {
        sink.exceeded = true;
        return 0;  // anything but bytes aborts the transfer
    }
    try {
        sink.body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        // An exception must not pass through curl's C frames. Returning 0 ends the transfer as a
        // write error with exceeded still false, so perform() reports it as an ordinary failure.
        return 0;
    }
    return bytes;
}

// Raises zero and negative durations to 1, because curl reads 0 as its default connect time-out or
// as no limit on the whole request.
long milliseconds(std::chrono::milliseconds duration)
{
    return static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, duration.count()));
}

// The request has not begun to be sent (no pre-transfer time yet) and failed on the way
// to the server: trying again cannot deliver it twice.
bool failedBeforeSending(CURL* handle, CURLcode code)
{
    // The code alone does not settle it: a time-out, for one, can strike before or after sending.
    // These codes only qualify for the pre-transfer check below, and if that time cannot be read
    // the answer is no.
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: break;
    default: return false;
    }
    curl_off_t pretransfer = 0;
    return curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer == 0;
}

// Sorts curl's result into the kinds the failure log tells apart. Codes without a case, such as a
// failed TLS handshake or an aborted transfer, become Other.
krprax::platform::HttpFailureKind failureKind(CURLcode code)
{
    using Kind = krprax::platform::HttpFailureKind;
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return Kind::Certificate;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Kind::Resolve;
    case CURLE_COULDNT_CONNECT: return Kind::Refused;
    case CURLE_OPERATION_TIMEDOUT: return Kind::TimeOut;
    default: return Kind::Other;
    }
}

// Where a request went, as a log may show it.
std::string shownAddress(const std::string& url, const std::optional<std::string>& proxy)
{
    return redactedUrl(url) + (proxy ? " through proxy " + redactedUrl(*proxy) : std::string());
}

// The CA file to trust: the options', else the conventional variable's; none: curl's default.
std::string caFileFor(const krprax::platform::HttpClientOptions& options)
{
    if (!options.caFile.empty()) {
        return options.caFile;
    }
    // A variable that is set but empty counts like an unset one: prepare() then leaves curl's
    // default CA settings alone.
    const char* fromEnvironment = std::getenv("SSL_CERT_FILE");
    return fromEnvironment != nullptr ? fromEnvironment : "";
}

constexpr long proxyAuthenticationRequired = 407;

bool isHttps(const std::string& url)
{
    return url.size() >= 8 && equalsIgnoringCase(url.substr(0, 8), "https://");
}

// What the client knows of a proxy's 407, without naming a user, a password or a value.
std::string proxyAuthenticationDetail(const std::string& proxyUrl, const krprax::platform::ProxyOrigin& origin)
{
    std::string text =
        proxyOffersCredentials(proxyUrl)
            ? "; the proxy asks for credentials and refused the ones offered (its host's user information)"
            : "; the proxy asks for credentials and none were offered";
    text += "; it came from " + (origin.source.empty() ? std::string("the proxy selector") : origin.source);
    if (origin.heldCredentials) {
        text += ", whose user name and password are not handed to the client (only a proxy host written "
                "user:password@host carries credentials)";
    }
    return text;
}

// Borrows everything but the time-out. The referenced objects and the header list must outlive
// each curl_easy_perform() call, which they do as locals or arguments of perform().
struct Transfer {
    const std::string& method;
    const std::string& url;
    const std::string& body;
    const curl_slist* headers;
    const std::optional<std::string>& proxy;  // none: direct
    const krprax::platform::HttpClientOptions& options;
    const std::string& caFile;
    std::chrono::milliseconds connectTimeout;
};

// Every option of one attempt, on a handle just reset.
void prepare(CURL* handle, const Transfer& transfer, BodySink& sink)
{
    setOption(handle, CURLOPT_NOSIGNAL, 1L);
    setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!transfer.caFile.empty()) {
        setOption(handle, CURLOPT_CAINFO, transfer.caFile.c_str());
        setOption(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    setOption(handle, CURLOPT_FOLLOWLOCATION, 0L);
    setOption(handle, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(transfer.connectTimeout));
    setOption(handle, CURLOPT_TIMEOUT_MS, milliseconds(transfer.options.requestTimeout));
    setOption(handle, CURLOPT_URL, transfer.url.c_str());
    setOption(handle, CURLOPT_HTTPHEADER, transfer.headers);
    setOption(handle, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);  // our headers never go to the proxy
    setOption(handle, CURLOPT_WRITEFUNCTION, &collectBody);
    setOption(handle, CURLOPT_WRITEDATA, &sink);
    setOption(handle, CURLOPT_XFERINFOFUNCTION, &abortOnceExiting);
    setOption(handle, CURLOPT_NOPROGRESS, 0L);
    setOption(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.options.maxResponseBytes));
    if (transfer.proxy) {
        setOption(handle, CURLOPT_PROXY, transfer.proxy->c_str());
        setOption(handle, CURLOPT_HTTPPROXYTUNNEL, isHttps(transfer.url) ? 1L : 0L);
        // An empty list, so that curl does not read no_proxy itself and go direct past the
        // proxy the selector named: no_proxy is the system proxies' to honour, not ours.
        setOption(handle, CURLOPT_NOPROXY, "");
    } else {
        // Both, so that curl's own look-up of the proxy variables never decides.
        setOption(handle, CURLOPT_PROXY, "");
        setOption(handle, CURLOPT_NOPROXY, "*");
    }
    if (transfer.method == "GET") {
        setOption(handle, CURLOPT_HTTPGET, 1L);
    } else if (transfer.method == "HEAD") {
        setOption(handle, CURLOPT_NOBODY, 1L);
    } else {
        if (transfer.method != "POST") {
            setOption(handle, CURLOPT_CUSTOMREQUEST, transfer.method.c_str());
        }
        setOption(handle, CURLOPT_POSTFIELDS, transfer.body.data());
        setOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.body.size()));
    }
}

}  // namespace

WebServiceClientCurl::WebServiceClientCurl(std::shared_ptr<httpproxy::ProxySelector> selector)
    : selector_(std::move(selector)), handle_(nullptr)
{
    // Must precede curl_easy_init(), which would otherwise initialise curl itself without the exit
    // handling.
    initialiseCurlOnce();
    handle_ = curl_easy_init();
    if (handle_ == nullptr) {
        throw std::runtime_error("libcurl could not create a handle");
    }
}

WebServiceClientCurl::~WebServiceClientCurl()
{
    curl_easy_cleanup(handle_);
}

void WebServiceClientCurl::makeWebServiceTransaction(const std::string& url, const HeaderMap& headers,
                                                     const std::string& body, WebServiceResponse& response,
                                                     int connectTimeoutSeconds, int retries, const std::string& method)
{
    krprax::platform::HttpRequestTally tally(krprax::platform::HttpRequestTally::Post);
    response = krprax::platform::journaled({method, url, headers, body}, [&] {
        return perform(Request{method, url, headers, body, connectTimeoutSeconds, retries});
    });
    // Redirects are not followed, so any answer but 2xx means the body was not taken.
    if (response.status < 200 || response.status >= 300) {
        throw HttpStatusError(response.status,
                              "HTTP status " + std::to_string(response.status) + " from " + redactedUrl(url));
    }
    tally.completed();
}

void WebServiceClientCurl::GET(const std::string& url, const HeaderMap& headers, const ParameterMap& parameters,
                               const ResponseHandler& handler)
{
    std::string fullUrl = url;
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : parameters) {
        std::unique_ptr<char, decltype(&curl_free)> encodedName(
            curl_easy_escape(handle_, name.data(), static_cast<int>(name.size())), &curl_free);
        std::unique_ptr<char, decltype(&curl_free)> encodedValue(
            curl_easy_escape(handle_, value.data(), static_cast<int>(value.size())), &curl_free);
        if (!encodedName || !encodedValue) {
            throw std::bad_alloc();
        }
        fullUrl += separator;
        fullUrl += encodedName.get();
        fullUrl += '=';
        fullUrl += encodedValue.get();
        separator = '&';
    }
    krprax::platform::HttpRequestTally tally(krprax::platform::HttpRequestTally::Get);
    const std::string method = "GET";
    const std::string noBody;
    const WebServiceResponse response = krprax::platform::journaled({method, fullUrl, headers, noBody}, [&] {
        return perform(Request{method, fullUrl, headers, noBody, 0, 0});
    });
    if (response.status >= 200 && response.status < 300) {
        tally.completed();
    }
    std::istringstream body(response.body);
    handler(response.status, body);
}

std::optional<std::string> WebServiceClientCurl::proxyFor(const std::string& url) const
{
    if (!selector_) {
        return std::nullopt;
    }
    // The selector sees the whole URL as UTF-16 and is asked anew for each request; only the first
    // proxy of its answer is used, with no fallback to the others.
    const auto proxies = selector_->selectProxies(network::IRI(boost::locale::conv::utf_to_utf<char16_t>(url)));
    if (proxies.empty()) {
        return std::nullopt;
    }
    // A proxy was named: it is used as it is or the request fails, never goes direct.
    return proxyUrl(boost::locale::conv::utf_to_utf<char>(proxies.front().host()), proxies.front().port());
}

WebServiceClient::WebServiceResponse WebServiceClientCurl::perform(const Request& request)
{
    const auto options = krprax::platform::httpClientOptions();
    std::optional<std::string> proxy;
    krprax::platform::ProxyOrigin origin;
    try {
        krprax::platform::ProxyOrigin::take();  // nothing left from an answer of another selector
        proxy = proxyFor(request.url);
        origin = krprax::platform::ProxyOrigin::take();
    } catch (const std::runtime_error& refusal) {
        // The refusal names the setting and what is wrong with it, never its value.
        krprax::platform::reportHttpFailure(request.method, redactedUrl(request.url),
                                            krprax::platform::HttpFailureKind::Proxy,
                                            std::string("not sent: ") + refusal.what());
        throw std::runtime_error(request.method + " " + redactedUrl(request.url) + " not sent: " + refusal.what());
    }
    const HeaderList headers = headerList(request.headers);
    auto connectTimeout = options.connectTimeout;
    if (request.connectTimeoutSeconds > 0) {
        connectTimeout =
            std::min<std::chrono::milliseconds>(connectTimeout, std::chrono::seconds(request.connectTimeoutSeconds));
    }
    const std::string caFile = caFileFor(options);
    const Transfer transfer{request.method, request.url, request.body, headers.get(),
                            proxy,          options,     caFile,       connectTimeout};

    for (int attempt = 0;; ++attempt) {
        BodySink sink{{}, options.maxResponseBytes};
        curl_easy_reset(handle_);  // keeps the open connections and TLS sessions
        errorText_[0] = '\0';
        setOption(handle_, CURLOPT_ERRORBUFFER, errorText_);
        prepare(handle_, transfer, sink);

        const CURLcode code = curl_easy_perform(handle_);
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
            if (status < 200 || status >= 300) {
                // Through a proxy, a plain request's 407 is the proxy's own answer.
                const bool proxyAsks = proxy && status == proxyAuthenticationRequired;
                krprax::platform::reportHttpFailure(
                    request.method, shownAddress(request.url, proxy),
                    proxyAsks ? krprax::platform::HttpFailureKind::ProxyAuthentication
                              : krprax::platform::HttpFailureKind::Status,
                    "HTTP status " + std::to_string(status) +
                        (proxyAsks ? proxyAuthenticationDetail(*proxy, origin) : std::string()));
            }
            return WebServiceResponse{static_cast<int>(status), std::move(sink.body)};
        }
        if (sink.exceeded || code == CURLE_FILESIZE_EXCEEDED) {
            const std::string limit =
                "the response exceeds the limit of " + std::to_string(options.maxResponseBytes) + " bytes";
            krprax::platform::reportHttpFailure(request.method, shownAddress(request.url, proxy),
                                                krprax::platform::HttpFailureKind::TooLarge, limit);
            throw std::runtime_error("the response from " + redactedUrl(request.url) + " exceeds the limit of " +
                                     std::to_string(options.maxResponseBytes) + " bytes");
        }
        if (attempt < request.retries && failedBeforeSending(handle_, code)) {
            continue;
        }
        const std::string reason = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(code);
        const std::string address = shownAddress(request.url, proxy);
        long connectStatus = 0;
        curl_easy_getinfo(handle_, CURLINFO_HTTP_CONNECTCODE, &connectStatus);
        auto kind = failureKind(code);
        std::string detail = reason;
        if (proxy && connectStatus == proxyAuthenticationRequired) {
            kind = krprax::platform::HttpFailureKind::ProxyAuthentication;
            detail += proxyAuthenticationDetail(*proxy, origin);
        } else if (code == CURLE_GOT_NOTHING && !isHttps(request.url)) {
            // What an HTTPS service makes of a plain HTTP request: it closes without a word.
            kind = krprax::platform::HttpFailureKind::PlainHttp;
        }
        krprax::platform::reportHttpFailure(request.method, address, kind, detail);
        throw std::runtime_error(request.method + " " + address + " failed: " + reason);
    }
}

}  // namespace foundation::httpclient
