// SPDX-License-Identifier: MIT
#include "collector/records/extractFacts.hpp"

#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <cmath>
#include <map>

namespace krprax::collector {
namespace {

using boost::property_tree::ptree;

// Locale-independent, whole text or nothing.
template <typename Number>
std::optional<Number> number(const std::string& text)
{
    // from_chars stops at the first character it cannot use, so the end is compared too: "12"
    // gives 12, while "12x" and an empty text give nothing.
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // from_chars reads "inf" and "nan" as floating-point values; neither is accepted as a
    // measurement.
    if constexpr (std::is_floating_point_v<Number>)
        if (!std::isfinite(value))
            return std::nullopt;
    return value;
}

// The phase name is the element's text and the numbers are its attributes. A missing attribute
// reads as an empty string, which number rejects, so one bad or absent value drops the whole
// timing. The parent stays empty for addTimings to fill.
std::optional<PayloadFacts::Timing> timingOf(const ptree& event)
{
    auto total = number<double>(event.get("<xmlattr>.total", std::string()));
    auto item = number<double>(event.get("<xmlattr>.item", std::string()));
    auto gap = number<double>(event.get("<xmlattr>.gap", std::string()));
    auto depth = number<std::int64_t>(event.get("<xmlattr>.depth", std::string()));
    if (!total || !item || !gap || !depth)
        return std::nullopt;
    return PayloadFacts::Timing{event.data(), *total, *item, *gap, *depth, {}};
}

// Relies on document order. For phases A, B, C, D at depths 0, 1, 1, 2, B and C get the parent A,
// and D gets C, because C replaced B as the newest at depth 1.
void addTimings(const ptree& root, PayloadFacts& facts)
{
    // The newest phase seen at each depth: a phase's parent is the one a level up.
    std::map<std::int64_t, std::string> newestAt;
    for (const auto& [name, timings] : root)
        if (name == "startupTiming")
            for (const auto& [childName, event] : timings)
                if (childName == "event")
                    if (auto timing = timingOf(event)) {
                        auto parent = newestAt.find(timing->depth - 1);
                        // A phase at depth 0, or one with no phase seen a level up, keeps an empty
                        // parent.
                        if (timing->depth > 0 && parent != newestAt.end())
                            timing->parent = parent->second;
                        // The name is copied here before the next line moves the timing away.
                        newestAt[timing->depth] = timing->phase;
                        facts.timings.push_back(std::move(*timing));
                    }
}

// Keeps document order and repeats, and a product element without text adds an empty string.
void addProducts(const ptree& root, PayloadFacts& facts)
{
    for (const auto& [name, products] : root)
        if (name == "products")
            for (const auto& [childName, product] : products)
                if (childName == "product")
                    facts.products.push_back(product.data());
}

// The first child of that name, as get() finds it, without parsing the name as a path.
std::string text(const ptree& root, const char* name)
{
    // A missing child and a child without text both give an empty string, so callers cannot tell
    // them apart.
    auto child = root.find(name);
    return child == root.not_found() ? std::string() : child->second.data();
}

// Collects the text of each function element below functionUsage, in document order and with
// repeats kept.
void addFunctions(const ptree& root, PayloadFacts& facts)
{
    for (const auto& [name, usage] : root)
        if (name == "functionUsage")
            for (const auto& [childName, function] : usage)
                if (childName == "function")
                    facts.functions.push_back(function.data());
}

}  // namespace

// The name of the document element decides which facts are read. Timings come from startup data,
// products and functions from shutdown data, and a problem from an error or a warning; fields that
// do not apply keep their empty defaults.
PayloadFacts extractFacts(const ptree& payload)
{
    PayloadFacts facts;
    for (const auto& [name, root] : payload) {
        facts.installation = text(root, "installationId");
        // Startup and shutdown data both carry the machine and version, so these are read before
        // the branches that tell the two apart.
        if (name == "kavlorPRAXStartupData" || name == "kavlorPRAXShutdownData") {
            facts.machineHash = text(root, "machineHash");
            facts.version = text(root, "kavlorVersion");
        }
        if (name == "kavlorPRAXStartupData") {
            std::string platform = text(root, "osPlatform"), version = text(root, "osVersion");
            // The space is added only between two non-empty parts: "linux" and "6.1" give "linux
            // 6.1", and "linux" alone stays "linux".
            facts.system = platform + (platform.empty() || version.empty() ? "" : " ") + version;
            facts.locale = text(root, "kavlorLocale");
            addTimings(root, facts);
        } else if (name == "kavlorPRAXShutdownData") {
            addProducts(root, facts);
            addFunctions(root, facts);
        } else if (name == "kavlorPRAXUnhandledError") {
            facts.problem = PayloadFacts::Problem{"error", text(root, "errorId"), text(root, "errorMessage"),
                                                  text(root, "functionName")};
        } else if (name == "kavlorPRAXWarning") {
            // A warning is given no function, so the last member is left empty.
            facts.problem = PayloadFacts::Problem{"warning", text(root, "warningId"), text(root, "warningMessage"), {}};
        }
    }
    return facts;
}

}  // namespace krprax::collector
