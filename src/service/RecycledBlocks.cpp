#include "service/RecycledBlocks.hpp"

#include <atomic>
#include <new>

namespace prax::detail {

namespace {

struct BlockCache;

// In front of every block of `blockBytes`; keeps the block's alignment.
struct alignas(std::max_align_t) BlockHeader {
    BlockCache* cache;  // null: a block of the general heap
    BlockHeader* next;
};

constexpr std::size_t fullBlockBytes = sizeof(BlockHeader) + RecycledBlocks::blockBytes;

// One thread's: it alone takes blocks; any thread gives them back. Lives while its thread
// or any of its blocks does.
struct BlockCache {
    BlockHeader* taken = nullptr;  // owner only: blocks ready for reuse
    std::size_t created = 0;       // owner only
    // Given back, newest first; `ownerGone` once the owner has exited.
    alignas(64) std::atomic<BlockHeader*> returned{nullptr};
    // The owner's, and one per block created.
    std::atomic<std::size_t> references{1};
};

BlockHeader* const ownerGone = reinterpret_cast<BlockHeader*>(alignof(BlockHeader));

void unreference(BlockCache* cache) noexcept
{
    if (cache->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete cache;
    }
}

void destroy(BlockHeader* block) noexcept
{
    BlockCache* const cache = block->cache;
    ::operator delete(block);
    unreference(cache);
}

void destroyAll(BlockHeader* block) noexcept
{
    while (block != nullptr) {
        BlockHeader* const next = block->next;
        destroy(block);
        block = next;
    }
}

// Trivially destructible, so an allocation from a later thread-exit destructor still finds it.
struct ThreadBlocks {
    BlockCache* cache = nullptr;
    bool exited = false;
};
thread_local ThreadBlocks threadBlocks;

// Ends the thread's cache when the thread exits; blocks still out are freed as they come back.
struct ThreadBlocksCloser {
    bool armed = false;
    ~ThreadBlocksCloser()
    {
        threadBlocks.exited = true;
        if (BlockCache* const cache = threadBlocks.cache) {
            destroyAll(cache->taken);
            destroyAll(cache->returned.exchange(ownerGone, std::memory_order_acq_rel));
            unreference(cache);
        }
    }
};
thread_local ThreadBlocksCloser threadBlocksCloser;

BlockHeader* newBlock(BlockCache* cache)
{
    auto* const block = static_cast<BlockHeader*>(::operator new(fullBlockBytes));
    block->cache = cache;
    return block;
}

BlockHeader* takeBlock()
{
    ThreadBlocks& blocks = threadBlocks;
    if (blocks.exited) {
        return newBlock(nullptr);
    }
    if (blocks.cache == nullptr) {
        blocks.cache = new BlockCache();
        threadBlocksCloser.armed = true;
    }
    BlockCache& cache = *blocks.cache;
    if (cache.taken == nullptr && cache.returned.load(std::memory_order_relaxed) != nullptr) {
        cache.taken = cache.returned.exchange(nullptr, std::memory_order_acquire);
    }
    if (BlockHeader* const block = cache.taken) {
        cache.taken = block->next;
        // The worker wrote it last: fetch it now, not when the next message needs it.
        __builtin_prefetch(cache.taken, 1);
        return block;
    }
    if (cache.created == RecycledBlocks::blocksPerThread) {
        return newBlock(nullptr);
    }
    BlockHeader* const block = newBlock(&cache);
    ++cache.created;
    cache.references.fetch_add(1, std::memory_order_relaxed);
    return block;
}

}  // namespace

void* RecycledBlocks::allocate(std::size_t bytes)
{
    if (bytes > blockBytes) {
        return ::operator new(bytes);
    }
    return takeBlock() + 1;
}

void RecycledBlocks::deallocate(void* memory, std::size_t bytes) noexcept
{
    if (bytes > blockBytes) {
        ::operator delete(memory);
        return;
    }
    BlockHeader* const block = static_cast<BlockHeader*>(memory) - 1;
    BlockCache* const cache = block->cache;
    if (cache == nullptr) {
        ::operator delete(block);
        return;
    }
    BlockHeader* head = cache->returned.load(std::memory_order_relaxed);
    do {
        if (head == ownerGone) {
            destroy(block);
            return;
        }
        block->next = head;
    } while (!cache->returned.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace prax::detail
