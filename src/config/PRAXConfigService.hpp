// SPDX-License-Identifier: MIT
// Remote configuration: asks the configuration service when the stored check date is due
// and writes the answer into the settings.
#pragma once

#include <krprax/host/http_client.hpp>

#include <memory>

class PRAXConfigService {
public:
    explicit PRAXConfigService(std::shared_ptr<foundation::httpclient::WebServiceClient> client);
    void updatePRAXConfig();

private:
    std::shared_ptr<foundation::httpclient::WebServiceClient> client;
};
