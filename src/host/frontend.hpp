// SPDX-License-Identifier: MIT
// Host front end: session questions, product facts and the two reporting functions.
// The library relies on it for the session key, the opt-in choice, the application's name,
// key and machine hash, its settings group and which data streams are enabled; and on the
// two functions that hand the host's unhandled errors and warnings to the service.
#pragma once

#include <memory>
#include <set>
#include <string>

namespace prax {

// Data streams 0 to 10; their names come from getDataStreamName.
enum DataStream : int { FirstDataStream = 0, LastDataStream = 10 };

const std::string& getSessionKey();
bool isOptInChosen();
const std::string& getApplicationName();
const std::string& getApplicationKey();
const std::string& getMachineHash();
const std::string& getSettingsGroup();
bool areDataStreamsEnabled();
bool isDataStreamEnabled(DataStream stream);
std::string getDataStreamName(DataStream stream);

// Forward to the service object the host registered.
void sendUnhandledError(const std::string& identifier, const std::string& message, const std::string& functionName);
void sendWarning(const std::string& identifier, const std::string& message);

class ProductInfoService {
public:
    virtual ~ProductInfoService() = default;
    virtual std::set<std::string> productsInUse() const = 0;
    virtual std::string machineHash() const = 0;
    virtual std::string licenseNumber() const = 0;
    virtual std::string entitlementId() const = 0;
    virtual std::string kavlorVersion() const = 0;
    virtual std::string releaseFamily() const = 0;
    virtual std::string osPlatform() const = 0;
    virtual std::string osVersion() const = 0;
};

// The host's product facts; the system asks once per process and keeps the answer.
std::shared_ptr<ProductInfoService> getProductInfoService();

}  // namespace prax
