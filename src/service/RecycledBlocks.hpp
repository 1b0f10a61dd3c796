// Memory for queued messages, recycled through the thread that allocated it. A message is
// allocated on a host thread and freed on the worker; from the general heap, every
// allocation would then take a block the worker has just written, one cache miss at a time
// on the host thread. Here the worker hands a freed block back to its allocating thread's
// cache with one atomic operation, the host thread takes back all that came home with one,
// and while it takes one block it prefetches the next.
#pragma once

#include <cstddef>

namespace prax::detail {

class RecycledBlocks {
public:
    // Larger requests go to the general heap.
    static constexpr std::size_t blockBytes = 128;
    // What one thread keeps at most (128 KiB); past that, blocks come from the general heap.
    static constexpr std::size_t blocksPerThread = 1024;

    // Any thread.
    static void* allocate(std::size_t bytes);
    // Any thread, with the size the block was allocated with.
    static void deallocate(void* block, std::size_t bytes) noexcept;
};

}  // namespace prax::detail
