// SPDX-License-Identifier: MIT
// Like boost::make_shared, one block for the object and its control block, but the block is
// a RecycledBlocks block: it goes back to the thread that made the object once the last
// reference is gone, wherever that is.
//
// `Release` says what happens when the last reference goes: `released()` runs there (it must
// not throw), and the object is destroyed there too, unless `destroyAtHome()` asks for the
// allocating thread to do it before it reuses the block.
#pragma once

#include "shared/recycling/RecycledBlocks.hpp"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <new>
#include <utility>

namespace prax::util {

// Destroys the object where its last reference goes.
struct ReleaseHere {
    void released() const noexcept {}
    bool destroyAtHome() const noexcept { return false; }
};

namespace detail {

inline constexpr std::size_t alignUp(std::size_t bytes, std::size_t alignment)
{
    return (bytes + alignment - 1) / alignment * alignment;
}

template <class T>
void destroyObject(void* memory) noexcept
{
    static_cast<T*>(memory)->~T();
}

template <class T, class Release>
struct RecycledDeleter {
    Release release;

    void operator()(T* object) noexcept
    {
        release.released();
        if (release.destroyAtHome()) {
            RecycledBlocks::finishAtHome(const_cast<void*>(static_cast<const void*>(object)), &destroyObject<T>);
        } else {
            object->~T();
        }
    }
};

template <class U, class T, class Release>
struct ControlBlockPlacement;

// The control block makeRecycled reserves room for, as boost::shared_ptr builds it for a
// pointer, a deleter and an allocator.
template <class T, class Release>
using ReservedControlBlock =
    boost::detail::sp_counted_impl_pda<T*, RecycledDeleter<T, Release>, ControlBlockPlacement<T, T, Release>>;

// Places the control block behind the object `T`, in the same block; freeing the control
// block frees the block.
template <class U, class T, class Release>
struct ControlBlockPlacement {
    using value_type = U;
    template <class Other>
    struct rebind {
        using other = ControlBlockPlacement<Other, T, Release>;
    };

    void* block;
    std::size_t offset;

    ControlBlockPlacement(void* block_, std::size_t offset_) noexcept : block(block_), offset(offset_) {}
    template <class Other>
    ControlBlockPlacement(const ControlBlockPlacement<Other, T, Release>& other) noexcept
        : block(other.block), offset(other.offset)
    {
    }

    // Only ever asked for the one control block, which the block has room for.
    U* allocate(std::size_t) noexcept
    {
        static_assert(sizeof(U) <= sizeof(ReservedControlBlock<T, Release>) &&
                          alignof(U) <= alignof(ReservedControlBlock<T, Release>),
                      "the control block fits the room reserved for it");
        return reinterpret_cast<U*>(static_cast<char*>(block) + offset);
    }
    void deallocate(U*, std::size_t) noexcept { RecycledBlocks::deallocate(block); }

    template <class Other>
    bool operator==(const ControlBlockPlacement<Other, T, Release>& other) const noexcept
    {
        return block == other.block;
    }
    template <class Other>
    bool operator!=(const ControlBlockPlacement<Other, T, Release>& other) const noexcept
    {
        return block != other.block;
    }
};

template <class T, class Release>
inline constexpr std::size_t controlBlockOffset = alignUp(sizeof(T), alignof(ReservedControlBlock<T, Release>));

template <class T, class Release>
inline constexpr std::size_t madeBytes = controlBlockOffset<T, Release> + sizeof(ReservedControlBlock<T, Release>);

}  // namespace detail

// Whether makeRecycled<T> gets a recycled block; a larger object gets memory of its own from
// the general heap, freed wherever it is released.
template <class T, class Release = ReleaseHere>
inline constexpr bool fitsRecycledBlock = detail::madeBytes<T, Release> <= RecycledBlocks::blockBytes;

// What makeRecycled<T> takes of memory, all of it freed once the last reference is gone.
template <class T, class Release = ReleaseHere>
inline constexpr std::size_t recycledHeldBytes = RecycledBlocks::heldBytes(detail::madeBytes<T, Release>);

template <class T, class Release = ReleaseHere, class... Args>
boost::shared_ptr<T> makeRecycled(Release release, Args&&... args)
{
    using Deleter = detail::RecycledDeleter<T, Release>;
    using Placement = detail::ControlBlockPlacement<T, T, Release>;
    using ControlBlock = detail::ReservedControlBlock<T, Release>;
    static_assert(alignof(T) <= alignof(std::max_align_t) && alignof(ControlBlock) <= alignof(std::max_align_t),
                  "blocks keep the default alignment");
    constexpr std::size_t offset = detail::controlBlockOffset<T, Release>;
    void* const block = RecycledBlocks::allocate(detail::madeBytes<T, Release>);
    T* object;
    try {
        object = ::new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        RecycledBlocks::deallocate(block);
        throw;
    }
    // Placing the control block cannot fail, so the deleter never runs for a failed make.
    return boost::shared_ptr<T>(object, Deleter{std::move(release)}, Placement(block, offset));
}

}  // namespace prax::util
