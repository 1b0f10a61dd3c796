#include "util/RecycledBlocks.hpp"

#include <atomic>
#include <new>

namespace prax::util {

namespace {

struct BlockCache;

// In front of every block; keeps the block's alignment.
struct alignas(std::max_align_t) BlockHeader {
    BlockCache* cache;  // null: a block that is freed, never recycled
    BlockHeader* next;  // on a list of blocks at home
    RecycledBlocks::Finish finish;
};

void* memoryOf(BlockHeader* block) noexcept
{
    return block + 1;
}

BlockHeader* headerOf(void* memory) noexcept
{
    return static_cast<BlockHeader*>(memory) - 1;
}

// One thread's: it alone takes blocks; any thread gives them back. Lives while its thread
// or any of its blocks does.
struct BlockCache {
    BlockHeader* taken = nullptr;  // owner only: blocks ready for reuse
    std::size_t reused = 0;        // owner only: blocks reused since `atHome` was last corrected
    // Given back, newest first; `ownerGone` once the owner has exited.
    alignas(64) std::atomic<BlockHeader*> returned{nullptr};
    // Blocks given back and not known to be reused yet: the owner subtracts what it reused
    // every `correctEvery` reuses and whenever it takes the returned list.
    std::atomic<std::size_t> atHome{0};
    // The owner's, and one per block created.
    std::atomic<std::size_t> references{1};
};

constexpr std::size_t correctEvery = 64;

BlockHeader* const ownerGone = reinterpret_cast<BlockHeader*>(alignof(BlockHeader));

void unreference(BlockCache* cache) noexcept
{
    if (cache->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete cache;
    }
}

void runFinish(BlockHeader* block) noexcept
{
    if (const RecycledBlocks::Finish finish = block->finish) {
        block->finish = nullptr;
        finish(memoryOf(block));
    }
}

void destroy(BlockHeader* block) noexcept
{
    runFinish(block);
    BlockCache* const cache = block->cache;
    ::operator delete(block);
    if (cache != nullptr) {
        unreference(cache);
    }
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

BlockHeader* newBlock(BlockCache* cache, std::size_t bytes)
{
    auto* const block = static_cast<BlockHeader*>(::operator new(sizeof(BlockHeader) + bytes));
    block->cache = cache;
    block->finish = nullptr;
    if (cache != nullptr) {
        cache->references.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

// Another thread wrote the block last: fetch all of it now, so the lines are here when the
// next object is made, instead of each store waiting for its line then.
void prefetchForWriting(const BlockHeader* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    const char* const bytes = reinterpret_cast<const char*>(block);
    for (std::size_t offset = 0; offset < sizeof(BlockHeader) + RecycledBlocks::blockBytes; offset += 64) {
        __builtin_prefetch(bytes + offset, 1);
    }
    __builtin_prefetch(bytes + sizeof(BlockHeader) + RecycledBlocks::blockBytes - 1, 1);
}

BlockHeader* takeBlock()
{
    ThreadBlocks& blocks = threadBlocks;
    if (blocks.exited) {
        return newBlock(nullptr, RecycledBlocks::blockBytes);
    }
    if (blocks.cache == nullptr) {
        blocks.cache = new BlockCache();
        threadBlocksCloser.armed = true;
    }
    BlockCache& cache = *blocks.cache;
    const bool takeReturned = cache.taken == nullptr && cache.returned.load(std::memory_order_relaxed) != nullptr;
    if (takeReturned) {
        cache.taken = cache.returned.exchange(nullptr, std::memory_order_acquire);
    }
    if (takeReturned || cache.reused == correctEvery) {
        cache.atHome.fetch_sub(cache.reused, std::memory_order_relaxed);
        cache.reused = 0;
    }
    if (BlockHeader* const block = cache.taken) {
        cache.taken = block->next;
        ++cache.reused;
        prefetchForWriting(cache.taken);
        runFinish(block);
        return block;
    }
    return newBlock(&cache, RecycledBlocks::blockBytes);
}

}  // namespace

void* RecycledBlocks::allocate(std::size_t bytes)
{
    return memoryOf(bytes > blockBytes ? newBlock(nullptr, bytes) : takeBlock());
}

void RecycledBlocks::finishAtHome(void* memory, Finish finish) noexcept
{
    headerOf(memory)->finish = finish;
}

void RecycledBlocks::deallocate(void* memory) noexcept
{
    BlockHeader* const block = headerOf(memory);
    BlockCache* const cache = block->cache;
    if (cache == nullptr || cache->atHome.load(std::memory_order_relaxed) >= blocksAtHome) {
        destroy(block);
        return;
    }
    cache->atHome.fetch_add(1, std::memory_order_relaxed);
    BlockHeader* head = cache->returned.load(std::memory_order_relaxed);
    do {
        if (head == ownerGone) {
            destroy(block);
            return;
        }
        block->next = head;
    } while (!cache->returned.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace prax::util
