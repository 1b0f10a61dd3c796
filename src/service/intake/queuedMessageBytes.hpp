// SPDX-License-Identifier: MIT
// What one queued message holds of memory until it is handled: its block, the exchange's
// envelope, and the heap parts of its fields.
#pragma once

#include "shared/recycling/RecycledBlocks.hpp"

#include <cstddef>
#include <set>
#include <string>
#include <type_traits>

namespace prax::detail {

// Beside the message's own block: the envelope's, a recycled block.
inline constexpr std::size_t perMessageOverhead = util::RecycledBlocks::heldBytes(util::RecycledBlocks::blockBytes);

inline std::size_t heapBytes(const std::string& text)
{
    // Short texts live inside the string object (libstdc++ keeps up to 15 characters); a
    // longer one takes a heap chunk of its characters, a terminator and the heap's header.
    return text.size() > 15 ? (text.size() + 1 + sizeof(std::size_t) + 15) / 16 * 16 : 0;
}

inline std::size_t heapBytes(const std::set<std::string>& texts)
{
    std::size_t bytes = 0;
    for (const auto& text : texts) {
        bytes += 80 + heapBytes(text);  // a heap chunk for the tree node that holds the string
    }
    return bytes;
}

template <class Number, class = std::enable_if_t<std::is_arithmetic_v<Number>>>
std::size_t heapBytes(Number)
{
    return 0;
}

// A message that keeps some of its fields inside itself says what its fields cost the heap.
template <class Message, class = void>
struct TellsHeapBytes : std::false_type {
};
template <class Message>
struct TellsHeapBytes<Message, std::void_t<decltype(&Message::heapBytes)>> : std::true_type {
};

// `messageBytes`: what the message's own block holds (recycledHeldBytes).
template <class Message, class... Fields>
std::size_t queuedMessageBytes(std::size_t messageBytes, const Fields&... fields)
{
    std::size_t fieldBytes;
    if constexpr (TellsHeapBytes<Message>::value) {
        fieldBytes = Message::heapBytes(fields...);
    } else {
        fieldBytes = (std::size_t{0} + ... + heapBytes(fields));
    }
    return messageBytes + perMessageOverhead + fieldBytes;
}

}  // namespace prax::detail
