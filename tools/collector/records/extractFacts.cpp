// SPDX-License-Identifier: MIT
#include "collector/records/extractFacts.hpp"

#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace krprax::collector {
namespace {

using boost::property_tree::ptree;

// Locale-independent, whole text or nothing.
template <typename Number>
std::optional<Number> number(const std::string& text)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping short counts as failure, so "12ms" gives nothing instead of 12; empty text fails as
    // well.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // from_chars accepts "inf" and "nan" for floating-point types, which would spoil later
    // arithmetic.
    if constexpr (std::is_floating_point_v<Number>)
        if (!std::isfinite(value))
            return std::nullopt;
    return value;
}

// Reads one event element: its text is the phase name, its attributes the numbers. A missing
// attribute reads as empty text, which number() refuses, so an absent value and a malformed one
// both drop the timing.
std::optional<PayloadFacts::Timing> timingOf(const ptree& event)
{
    auto total = number<double>(event.get("<xmlattr>.total", std::string()));
    auto item = number<double>(event.get("<xmlattr>.item", std::string()));
    auto gap = number<double>(event.get("<xmlattr>.gap", std::string()));
    auto depth = number<std::int64_t>(event.get("<xmlattr>.depth", std::string()));
    if (!total || !item || !gap || !depth)
        return std::nullopt;
    // The parent stays empty until setParents has the whole list.
    return PayloadFacts::Timing{event.data(), *total, *item, *gap, *depth, {}};
}

// A phase's parent is the nearest shallower phase of the same start-up timing, in
// whichever order the host sent them: of the phases less deep, one of the greatest depth,
// and of those the nearest (the earlier one on a tie). A phase with none is a root. One pass
// each way, so a payload of many phases costs n log n.
void setParents(std::vector<PayloadFacts::Timing>& timings)
{
    // The distinct depths, sorted, to find the next shallower depth that really occurs, as depths
    // may skip values.
    std::set<std::int64_t> depths;
    for (const auto& timing : timings)
        depths.insert(timing.depth);
    // With depths 0, 1 and 3 present, depth 3 gives 1, depth 1 gives 0, and depth 0 gives nothing
    // and so is a root.
    auto parentDepth = [&](std::int64_t depth) -> std::optional<std::int64_t> {
        auto above = depths.lower_bound(depth);
        if (above == depths.begin())
            return std::nullopt;
        return *std::prev(above);
    };
    // One past the last index, standing for no candidate.
    const std::size_t none = timings.size();
    std::vector<std::size_t> before(timings.size(), none), after(timings.size(), none);
    std::map<std::int64_t, std::size_t> newestAt;
    // The forward pass notes for each phase the last one before it that has the parent depth.
    for (std::size_t at = 0; at < timings.size(); ++at) {
        if (auto depth = parentDepth(timings[at].depth))
            if (auto found = newestAt.find(*depth); found != newestAt.end())
                before[at] = found->second;
        newestAt[timings[at].depth] = at;
    }
    newestAt.clear();
    // The same walk from the end finds the closest one after it. The decrement sits in the
    // condition because the index is unsigned; an empty list runs no round.
    for (std::size_t at = timings.size(); at-- > 0;) {
        if (auto depth = parentDepth(timings[at].depth))
            if (auto found = newestAt.find(*depth); found != newestAt.end())
                after[at] = found->second;
        newestAt[timings[at].depth] = at;
    }
    for (std::size_t at = 0; at < timings.size(); ++at) {
        std::size_t parent = before[at];
        // For depths 0, 3, 1 the middle phase has no candidate before it and takes the last one,
        // not the adjacent 0. For depths 0, 1, 0 both candidates are one step away, and the strict
        // comparison keeps the earlier.
        if (after[at] != none && (parent == none || after[at] - at < at - parent))
            parent = after[at];
        timings[at].parent = parent == none ? std::string() : timings[parent].phase;
    }
}

void addTimings(const ptree& root, PayloadFacts& facts)
{
    for (const auto& [name, timings] : root)
        if (name == "startupTiming")
            for (const auto& [childName, event] : timings)
                if (childName == "event")
                    if (auto timing = timingOf(event))
                        facts.timings.push_back(std::move(*timing));
    // Only once all timings are in, since a parent may come after its child.
    setParents(facts.timings);
}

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
    // A missing child gives empty text, so an incomplete payload leaves fields empty and does not
    // throw.
    auto child = root.find(name);
    return child == root.not_found() ? std::string() : child->second.data();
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

// Chooses what to read by the name of the document element: a start gives system, locale and
// timings, a stop gives products and functions, an error or a warning gives the problem. Fields of
// the other kinds keep their empty defaults, and application is left for the caller to set.
PayloadFacts extractFacts(const ptree& payload)
{
    PayloadFacts facts;
    for (const auto& [name, root] : payload) {
        facts.installation = text(root, "installationId");
        if (name == "kavlorPRAXStartupData" || name == "kavlorPRAXShutdownData") {
            facts.machineHash = text(root, "machineHash");
            facts.version = text(root, "kavlorVersion");
        }
        if (name == "kavlorPRAXStartupData") {
            std::string platform = text(root, "osPlatform"), version = text(root, "osVersion");
            // The space goes in only between two non-empty parts: "Linux" and "5.4" give "Linux
            // 5.4", while either one alone stands without a stray space.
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
            // A warning's function stays empty, as none is read for it.
            facts.problem = PayloadFacts::Problem{"warning", text(root, "warningId"), text(root, "warningMessage"), {}};
        }
    }
    return facts;
}

}  // namespace krprax::collector
