// SPDX-License-Identifier: MIT
// The platform's one ProductInfoService: answers each query from the facts the host set
// at the time of the query, unset facts from this machine.
#include <krprax/host/frontend.hpp>

#include "platform/frontend/MachineFacts.hpp"
#include <krprax/platform/control.hpp>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace krprax::platform {
namespace {

struct ProductState {
    std::mutex mutex;
    ProductFacts facts;
    std::string failingQuery;
    bool unavailable = false;
    bool answersNull = false;
    std::shared_ptr<prax::ProductInfoService> service;
};

ProductState& productState()
{
    // Never destroyed: a worker that stop let go may still ask for facts while the process exits.
    static ProductState* const state = new ProductState();
    return *state;
}

std::string orDefault(const std::string& value, const std::string& fallback)
{
    return value.empty() ? fallback : value;
}

// The facts the host set, with the fixed defaults; nothing read from the machine.
ProductFacts hostFacts()
{
    ProductFacts facts;
    {
        ProductState& state = productState();
        std::lock_guard<std::mutex> lock(state.mutex);
        facts = state.facts;
    }
    facts.kavlorVersion = orDefault(facts.kavlorVersion, "1.0.0");
    facts.releaseFamily = orDefault(facts.releaseFamily, "R2026b");
    return facts;
}

enum class Source { Host, HostOrMachine };

// Only the machine's own facts read the machine: the first reading takes files and a hash,
// and a host thread asking for the products in use (at every session stop) must never
// wait for the worker's first reading, nor do it itself.
class PlatformProductInfoService : public prax::ProductInfoService {
public:
    std::set<std::string> productsInUse() const override
    {
        return factsFor("productsInUse", Source::Host).productsInUse;
    }
    std::string machineHash() const override { return factsFor("machineHash", Source::HostOrMachine).machineHash; }
    std::string licenseNumber() const override { return factsFor("licenseNumber", Source::Host).licenseNumber; }
    std::string entitlementId() const override { return factsFor("entitlementId", Source::Host).entitlementId; }
    std::string kavlorVersion() const override { return factsFor("kavlorVersion", Source::Host).kavlorVersion; }
    std::string releaseFamily() const override { return factsFor("releaseFamily", Source::Host).releaseFamily; }
    std::string osPlatform() const override { return factsFor("osPlatform", Source::HostOrMachine).osPlatform; }
    std::string osVersion() const override { return factsFor("osVersion", Source::HostOrMachine).osVersion; }

private:
    static ProductFacts factsFor(const std::string& query, Source source)
    {
        {
            ProductState& state = productState();
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.failingQuery == query) {
                throw std::runtime_error("product information query " + query + " failed");
            }
        }
        return source == Source::Host ? hostFacts() : productFacts();
    }
};

}  // namespace

void setProductFacts(const ProductFacts& facts)
{
    ProductState& state = productState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.facts = facts;
}

ProductFacts productFacts()
{
    ProductFacts facts = hostFacts();
    const MachineFacts& machine = machineFacts();
    facts.machineHash = orDefault(facts.machineHash, machine.machineHash);
    facts.osPlatform = orDefault(facts.osPlatform, machine.osPlatform);
    facts.osVersion = orDefault(facts.osVersion, machine.osVersion);
    return facts;
}

void setFailingProductQuery(const std::string& queryName)
{
    ProductState& state = productState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.failingQuery = queryName;
}

void setProductInfoServiceUnavailable(bool unavailable)
{
    ProductState& state = productState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.unavailable = unavailable;
}

void setProductInfoServiceAnswersNull(bool answersNull)
{
    ProductState& state = productState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.answersNull = answersNull;
}

}  // namespace krprax::platform

namespace prax {

std::shared_ptr<ProductInfoService> getProductInfoService()
{
    krprax::platform::ProductState& state = krprax::platform::productState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.unavailable) {
        throw std::runtime_error("the product information service is not available");
    }
    if (state.answersNull) {
        return nullptr;
    }
    if (!state.service) {
        state.service = std::make_shared<krprax::platform::PlatformProductInfoService>();
    }
    return state.service;
}

}  // namespace prax
