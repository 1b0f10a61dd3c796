// SPDX-License-Identifier: MIT
#include "udc/postEvent.hpp"

#include "actor/processExit.hpp"
#include "actor/productInfoService.hpp"
#include "udc/udcLoggers.hpp"
#include "udc/writeXml.hpp"
#include "util/ShownUrl.hpp"
#include <krprax/host/frontend.hpp>
#include <krprax/host/i18n.hpp>

#include "krprax_build_config.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdlib>

namespace prax::detail {
namespace {

// Read on every post, so a changed override takes effect at the next event.
std::string collectionServiceBaseUrl()
{
    const char* override = std::getenv("KR_WS_UDC_OVERRIDE");
    return override != nullptr ? std::string(override) : std::string(krprax::build::udcBaseUrl);
}

// The application key travels only here, never into a log record.
foundation::httpclient::WebServiceClient::HeaderMap requestHeaders()
{
    foundation::httpclient::WebServiceClient::HeaderMap headers;
    headers["x-kr-authentication"] = prax::getApplicationKey();
    headers["x-kr-udc-application-name"] = prax::getApplicationName();
    headers["x-kr-udc-client-version"] = "1.0";
    headers["x-kr-udc-application-version"] = productInfoService().releaseFamily();
    headers["Content-Type"] = "application/xml";
    headers["Accept-Language"] = fl::i18n::KrLocale::global().getLocaleName(0);
    return headers;
}

// UTC, whole seconds; the clock throws "could not convert calendar time to UTC time".
std::string eventDateNow()
{
    return boost::posix_time::to_iso_extended_string(boost::posix_time::second_clock::universal_time());
}

}  // namespace

// The client by value: the post holds it for its whole exchange, whoever else lets go of
// it meanwhile (a const reference once let a post outlive its client at exit).
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void postEvent(std::shared_ptr<foundation::httpclient::WebServiceClient> client, const std::string& sessionKey,
               const std::string& eventKey, const boost::property_tree::ptree& payload)
{
    const std::string baseUrl = collectionServiceBaseUrl();
    udcLogger.log(foundation::core::log::traceLevel, "PRAX URL: ", prax::util::ShownUrl{baseUrl});
    const std::string url = baseUrl + "/events";
    const auto headers = requestHeaders();
    const std::string eventDate = eventDateNow();

    const std::string eventData = writeXml(payload);
    udcLogger.log(foundation::core::log::traceLevel, "PRAX logging: ", eventKey, "\n", eventData);

    boost::property_tree::ptree envelope;
    auto& events = envelope.add("ns2:Events", "");
    events.put("<xmlattr>.xmlns:ns2", krprax::build::eventsNamespace);
    auto& event = events.add("ns2:Event", "");
    event.put("sessionKey", sessionKey);
    event.put("eventKey", eventKey);
    event.put("eventDate", eventDate);
    event.put("eventData", eventData);

    foundation::httpclient::WebServiceClient::WebServiceResponse response;
    refuseRequestOnceExiting();
    client->makeWebServiceTransaction(url, headers, writeXml(envelope), response, 3, 0, "POST");
    MessageInHand::delivered();
}

}  // namespace prax::detail
