// SPDX-License-Identifier: MIT
// A text kept inside its owner when it has at most `Capacity` characters, so that an object
// carrying a short text is made with one allocation and its text shares the object's cache
// lines; a longer text gets memory of its own from the heap.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace prax::util {

template <std::size_t Capacity>
class InlineText {
public:
    explicit InlineText(std::string_view text) : size_(text.size())
    {
        char* const characters = isInline() ? inline_ : (heap_ = new char[size_]);
        if (size_ != 0) {
            std::memcpy(characters, text.data(), size_);
        }
    }
    ~InlineText()
    {
        if (!isInline()) {
            delete[] heap_;
        }
    }
    InlineText(const InlineText&) = delete;
    InlineText& operator=(const InlineText&) = delete;

    std::string_view view() const noexcept { return {isInline() ? inline_ : heap_, size_}; }

    // What a text of `size` characters costs the heap beyond its owner.
    static constexpr std::size_t heapBytes(std::size_t size) noexcept { return size <= Capacity ? 0 : size; }

private:
    bool isInline() const noexcept { return size_ <= Capacity; }

    std::size_t size_;
    union {
        char inline_[Capacity];
        char* heap_;
    };
};

}  // namespace prax::util
