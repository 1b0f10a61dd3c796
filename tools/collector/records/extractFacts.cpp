// SPDX-License-Identifier: MIT
#include "collector/records/extractFacts.hpp"

#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <cmath>

namespace krprax::collector {
namespace {

using boost::property_tree::ptree;

// Locale-independent, whole text or nothing.
template <typename Number>
std::optional<Number> number(const std::string& text)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if constexpr (std::is_floating_point_v<Number>)
        if (!std::isfinite(value))
            return std::nullopt;
    return value;
}

std::optional<PayloadFacts::Timing> timingOf(const ptree& event)
{
    auto total = number<double>(event.get("<xmlattr>.total", std::string()));
    auto item = number<double>(event.get("<xmlattr>.item", std::string()));
    auto gap = number<double>(event.get("<xmlattr>.gap", std::string()));
    auto depth = number<std::int64_t>(event.get("<xmlattr>.depth", std::string()));
    if (!total || !item || !gap || !depth)
        return std::nullopt;
    return PayloadFacts::Timing{event.data(), *total, *item, *gap, *depth};
}

void addTimings(const ptree& root, PayloadFacts& facts)
{
    for (const auto& [name, timings] : root)
        if (name == "startupTiming")
            for (const auto& [childName, event] : timings)
                if (childName == "event")
                    if (auto timing = timingOf(event))
                        facts.timings.push_back(std::move(*timing));
}

void addFunctions(const ptree& root, PayloadFacts& facts)
{
    for (const auto& [name, usage] : root)
        if (name == "functionUsage")
            for (const auto& [childName, function] : usage)
                if (childName == "function")
                    facts.functions.push_back(function.data());
}

}  // namespace

PayloadFacts extractFacts(const ptree& payload)
{
    PayloadFacts facts;
    for (const auto& [name, root] : payload) {
        if (name == "kavlorPRAXStartupData")
            addTimings(root, facts);
        else if (name == "kavlorPRAXShutdownData")
            addFunctions(root, facts);
        else if (name == "kavlorPRAXUnhandledError")
            facts.problem = PayloadFacts::Problem{"error", root.get("errorId", std::string()),
                                                  root.get("errorMessage", std::string())};
        else if (name == "kavlorPRAXWarning")
            facts.problem = PayloadFacts::Problem{"warning", root.get("warningId", std::string()),
                                                  root.get("warningMessage", std::string())};
    }
    return facts;
}

}  // namespace krprax::collector
