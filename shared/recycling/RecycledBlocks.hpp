// SPDX-License-Identifier: MIT
// Memory for objects made on one thread and released on another (queued messages and
// their envelopes), recycled through the thread that allocated it. From the general heap,
// every such object would be freed by the worker into the host thread's arena while the
// host thread allocates from it: the two would contend for the arena's lock, and each
// allocation would take memory the worker has just written. Here the releasing thread
// gathers released blocks per allocating thread and sends them home 32 at a time with one
// atomic operation (the rest when it exits), the allocating thread takes back all that came
// home with one, and while it takes one block it prefetches the next. New blocks are cut
// from 64 KiB slabs whose pages are faulted in at once; a slab whose blocks are all freed is
// kept, faulted in, for the next thread that needs one (16 MiB of them at most, past that it
// goes back to the heap, which gives its free pages back to the system every 4 MiB of them),
// so blocks kept at home keep their slabs.
//
// A thread's exit leaves nothing behind for its blocks still out: the next thread that
// allocates takes over its record of blocks (blocks still out then come home to that thread)
// and the slab it was cutting from (counted in the same 16 MiB), and cuts on where the other
// stopped. A host that reports each event from a thread of its own therefore holds about the
// blocks of the events queued, not a slab each.
//
// An object may also ask to be destroyed at home: its destructor then runs on the
// allocating thread, just before the block is reused, so whatever heap memory the object
// owns is freed by the thread that allocated it too.
#pragma once

#include <cstddef>

namespace prax::util {

class RecycledBlocks {
public:
    // Larger requests get a block of their own from the general heap. With its header a
    // block fills three cache lines.
    static constexpr std::size_t blockBytes = 160;
    // What one thread keeps at home at most (blocks sent home and not reused yet, 192 KiB);
    // past that a released block is freed where it is released.
    static constexpr std::size_t blocksAtHome = 1024;
    // What the process keeps at most of slabs whose blocks have all been freed.
    static constexpr std::size_t spareSlabBytes = std::size_t{16} << 20;
    // Slabs freed past that go back to the heap, and every 4 MiB of them the heap gives its
    // free pages back to the system: at most that much more of them stays resident.
    static constexpr std::size_t trimmedSlabBytes = std::size_t{4} << 20;

    // What a block of `bytes` takes of memory: its header and its place in a slab, or for a
    // larger request its header and the heap's own.
    static constexpr std::size_t heldBytes(std::size_t bytes) noexcept
    {
        return bytes <= blockBytes ? slabBlockStride : (headerBytes + bytes + heapChunkBytes + 15) / 16 * 16;
    }
    using Finish = void (*)(void* memory) noexcept;

    // Any thread. At least `bytes`, aligned for any object.
    static void* allocate(std::size_t bytes);
    // Any thread, once, before `deallocate`: `finish(memory)` is run on the allocating
    // thread before the block is reused, or wherever the block is freed instead.
    static void finishAtHome(void* memory, Finish finish) noexcept;
    // Any thread.
    static void deallocate(void* memory) noexcept;

private:
    static constexpr std::size_t headerBytes = 32;
    static constexpr std::size_t heapChunkBytes = 16;
    // A block and its header, on cache lines of their own.
    static constexpr std::size_t slabBlockStride = (headerBytes + blockBytes + 63) / 64 * 64;
};

}  // namespace prax::util
