// SPDX-License-Identifier: MIT
// The one way an event leaves the system: envelope, headers, HTTPS POST to "/events".
#pragma once

#include <krprax/host/http_client.hpp>

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>

namespace prax::detail {

// Serialises the payload into the envelope and posts it; catches nothing.
void postEvent(std::shared_ptr<foundation::httpclient::WebServiceClient> client, const std::string& sessionKey,
               const std::string& eventKey, const boost::property_tree::ptree& payload);

}  // namespace prax::detail
