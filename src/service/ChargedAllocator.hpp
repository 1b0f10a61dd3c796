// Allocates a queued message in one block, like make_shared, from blocks recycled through
// the allocating thread (see RecycledBlocks), and releases the message's
// intake charge when the message is destroyed: after the worker has handled it, or
// wherever the exchange drops it. Only a constructed message is released, so a failed
// construction leaves the charge to the caller.
#pragma once

#include "service/IntakeBudget.hpp"
#include "service/RecycledBlocks.hpp"

#include <cstddef>
#include <memory>

namespace prax::detail {

template <class T>
class ChargedAllocator {
public:
    using value_type = T;

    explicit ChargedAllocator(std::size_t chargedBytes) noexcept : chargedBytes_(chargedBytes) {}
    template <class U>
    ChargedAllocator(const ChargedAllocator<U>& other) noexcept : chargedBytes_(other.chargedBytes())
    {
    }

    T* allocate(std::size_t count)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "recycled blocks keep the default alignment");
        return static_cast<T*>(RecycledBlocks::allocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { RecycledBlocks::deallocate(block, count * sizeof(T)); }

    template <class U>
    void destroy(U* object) noexcept
    {
        object->~U();
        intakeBudget().release(chargedBytes_);
    }

    std::size_t chargedBytes() const noexcept { return chargedBytes_; }

    template <class U>
    bool operator==(const ChargedAllocator<U>& other) const noexcept
    {
        return chargedBytes_ == other.chargedBytes();
    }
    template <class U>
    bool operator!=(const ChargedAllocator<U>& other) const noexcept
    {
        return !(*this == other);
    }

private:
    std::size_t chargedBytes_;
};

}  // namespace prax::detail
