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
// goes back to the heap), so blocks kept at home keep their slabs.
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

    using Finish = void (*)(void* memory) noexcept;

    // Any thread. At least `bytes`, aligned for any object.
    static void* allocate(std::size_t bytes);
    // Any thread, once, before `deallocate`: `finish(memory)` is run on the allocating
    // thread before the block is reused, or wherever the block is freed instead.
    static void finishAtHome(void* memory, Finish finish) noexcept;
    // Any thread.
    static void deallocate(void* memory) noexcept;
};

}  // namespace prax::util
