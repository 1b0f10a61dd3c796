// SPDX-License-Identifier: MIT
// What one queued message costs the heap: its block, the exchange's envelope, and the heap
// parts of its fields.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <type_traits>

namespace prax::detail {

// Beyond the message itself: its control block and the envelope's block (two recycled
// blocks of 192 bytes each in their slabs), rounded up.
inline constexpr std::size_t perMessageOverhead = 384;

inline std::size_t heapBytes(const std::string& text)
{
    // Short texts live inside the string object (libstdc++ keeps up to 15 characters).
    return text.size() > 15 ? text.size() + 1 : 0;
}

inline std::size_t heapBytes(const std::set<std::string>& texts)
{
    std::size_t bytes = 0;
    for (const auto& text : texts) {
        bytes += sizeof(std::string) + 32 + heapBytes(text);  // a tree node holds the string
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

template <class Message, class... Fields>
std::size_t queuedMessageBytes(const Fields&... fields)
{
    std::size_t fieldBytes;
    if constexpr (TellsHeapBytes<Message>::value) {
        fieldBytes = Message::heapBytes(fields...);
    } else {
        fieldBytes = (std::size_t{0} + ... + heapBytes(fields));
    }
    return sizeof(Message) + perMessageOverhead + fieldBytes;
}

}  // namespace prax::detail
