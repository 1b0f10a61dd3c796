// SPDX-License-Identifier: MIT
#include "CarelessCurlClient.hpp"

#include <krprax/host/i18n.hpp>
#include <krprax/platform/control.hpp>

#include <curl/curl.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace krprax::conformance::faults {
namespace {

// Implements the host's web service client directly on libcurl, with switches for following
// redirects and for TLS verification. POST and GET both go through perform(), which uses a new
// handle per request, asks the selector for a proxy, reads the CA file and time limit from the
// platform's options, and collects the body through append(). They differ in the status: a POST
// raises an error from 300 up, while a GET hands any status to its handler. A failed transfer
// raises a runtime_error from both.
std::size_t append(char* data, std::size_t size, std::size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    // libcurl treats any number other than the bytes it passed as a write error and aborts the
    // transfer.
    return size * count;
}

class CarelessCurlClient : public foundation::httpclient::WebServiceClient {
public:
    CarelessCurlClient(std::shared_ptr<foundation::httpproxy::ProxySelector> selector, Carelessness carelessness)
        : selector_(std::move(selector)), carelessness_(carelessness)
    {
    }

    // The connect timeout, retry count and method are ignored: there is one attempt, always begun
    // as a POST.
    void makeWebServiceTransaction(const std::string& url, const HeaderMap& headers, const std::string& body,
                                   WebServiceResponse& response, int, int, const std::string&) override
    {
        // Status and body are stored before the check, so they are in the response even when the
        // error is thrown.
        response.status = perform(url, headers, &body, response.body);
        if (response.status >= 300) {
            throw foundation::httpclient::HttpStatusError(response.status,
                                                          "HTTP status " + std::to_string(response.status));
        }
    }

    void GET(const std::string& url, const HeaderMap& headers, const ParameterMap& parameters,
             const ResponseHandler& handler) override
    {
        std::string query;
        for (const auto& [name, value] : parameters) {
            char* encoded = curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size()));
            // Values are escaped but names go in as they are: a = "1 2" and then b = "3" give
            // ?a=1%202&b=3.
            query += (query.empty() ? "?" : "&") + name + "=" + encoded;
            curl_free(encoded);
        }
        std::string received;
        const int status = perform(url + query, headers, nullptr, received);
        std::istringstream body(received);
        // Runs after the transfer is complete and its handle released, so a throwing handler
        // neither leaks the handle nor unwinds through libcurl.
        handler(status, body);
    }

private:
    int perform(const std::string& url, const HeaderMap& headers, const std::string* body, std::string& received)
    {
        CURL* curl = curl_easy_init();
        curl_slist* list = nullptr;
        for (const auto& [name, value] : headers) {
            list = curl_slist_append(list, (name + ": " + value).c_str());
        }
        const auto proxies = selector_->selectProxies(foundation::network::IRI(fl::i18n::to_ustring(url)));
        const std::string proxy = proxies.empty() ? std::string()
                                                  : "http://" + fl::i18n::to_string(proxies[0].host()) + ":" +
                                                        std::to_string(proxies[0].port());
        const std::string caFile = platform::httpClientOptions().caFile;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
        curl_easy_setopt(curl, CURLOPT_HEADEROPT,
                         carelessness_.headersReachTheProxy ? CURLHEADER_UNIFIED : CURLHEADER_SEPARATE);
        if (!carelessness_.honoursNoProxy) {
            curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
        }
        if (!caFile.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, carelessness_.verifiesPeer ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, carelessness_.verifiesPeer ? 2L : 0L);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, carelessness_.followsRedirects ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(platform::httpClientOptions().requestTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &append);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        if (body != nullptr) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
        }
        const CURLcode result = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        if (result != CURLE_OK) {
            throw std::runtime_error(std::string("request failed: ") + curl_easy_strerror(result));
        }
        return static_cast<int>(status);
    }

    std::shared_ptr<foundation::httpproxy::ProxySelector> selector_;
    Carelessness carelessness_;
};

}  // namespace

std::shared_ptr<foundation::httpclient::WebServiceClient>
makeCarelessClient(std::shared_ptr<foundation::httpproxy::ProxySelector> selector, Carelessness carelessness)
{
    return std::make_shared<CarelessCurlClient>(std::move(selector), carelessness);
}

}  // namespace krprax::conformance::faults
