// SPDX-License-Identifier: MIT
#include "platform/http_client/HttpRequestTally.hpp"

#include <krprax/platform/control.hpp>

#include <atomic>
#include <cstdint>

namespace krprax::platform {
namespace {

// Process-wide: every client adds to the same figures, which a host reads at its end.
std::atomic<std::uint64_t> postsCompleted{0};
std::atomic<std::uint64_t> postsFailed{0};
std::atomic<std::uint64_t> getsCompleted{0};
std::atomic<std::uint64_t> getsFailed{0};
std::atomic<std::uint64_t> inFlight{0};

}  // namespace

HttpRequestTally::HttpRequestTally(Kind kind) : kind_(kind)
{
    // Relaxed order loses no increments, but it orders no other memory: the figures must not be
    // used to signal that a request's data is ready.
    inFlight.fetch_add(1, std::memory_order_relaxed);
}

HttpRequestTally::~HttpRequestTally()
{
    // Lowered before the outcome is added, so a reader may briefly find a finished request in
    // neither figure.
    inFlight.fetch_sub(1, std::memory_order_relaxed);
    if (kind_ == Post) {
        (completed_ ? postsCompleted : postsFailed).fetch_add(1, std::memory_order_relaxed);
    } else {
        (completed_ ? getsCompleted : getsFailed).fetch_add(1, std::memory_order_relaxed);
    }
}

// The four loads are separate, so requests ending meanwhile may show in one figure and not
// another; the counts are exact once no tally is alive or being destroyed.
HttpRequestCounts httpRequestCounts()
{
    HttpRequestCounts counts;
    counts.postsCompleted = postsCompleted.load(std::memory_order_relaxed);
    counts.postsFailed = postsFailed.load(std::memory_order_relaxed);
    counts.getsCompleted = getsCompleted.load(std::memory_order_relaxed);
    counts.getsFailed = getsFailed.load(std::memory_order_relaxed);
    return counts;
}

std::uint64_t httpRequestsInFlight()
{
    return inFlight.load(std::memory_order_relaxed);
}

}  // namespace krprax::platform
