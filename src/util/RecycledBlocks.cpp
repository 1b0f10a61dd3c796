#include "util/RecycledBlocks.hpp"

#include "util/prefetchForWriting.hpp"

#include <atomic>
#include <cstdint>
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
    // The owner's, one per block alive, and those the owner took in advance for blocks it
    // has not created yet (`referencesInHand`), so that creating a block, which a burst does
    // for every message, seldom writes a line other threads write.
    alignas(64) std::atomic<std::size_t> references{1};
    std::size_t referencesInHand = 0;  // owner only
};

constexpr std::size_t referencesTakenAtOnce = 64;

constexpr std::size_t correctEvery = 64;

BlockHeader* const ownerGone = reinterpret_cast<BlockHeader*>(alignof(BlockHeader));

void unreference(BlockCache* cache, std::size_t count = 1) noexcept
{
    if (cache->references.fetch_sub(count, std::memory_order_acq_rel) == count) {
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

// Blocks released on this thread, gathered per home before they are sent there: the home's
// list then sees one atomic operation per `returnBatch` blocks instead of one per block, and
// the home thread, instead of reading a line the releasing thread keeps writing for every
// block or two, takes long chains it walks with the next block prefetched.
struct Outbox {
    BlockCache* cache;
    BlockHeader* newest;
    BlockHeader* oldest;
    std::size_t count;
};

constexpr std::size_t returnBatch = 32;
// Homes a releasing thread gathers for at once (the worker releases for every host thread).
constexpr std::size_t outboxCount = 8;

void sendHome(Outbox& box) noexcept
{
    if (box.count == 0) {
        return;
    }
    BlockCache* const cache = box.cache;
    cache->atHome.fetch_add(box.count, std::memory_order_relaxed);
    BlockHeader* head = cache->returned.load(std::memory_order_relaxed);
    do {
        if (head == ownerGone) {
            box.oldest->next = nullptr;
            destroyAll(box.newest);
            break;
        }
        box.oldest->next = head;
    } while (!cache->returned.compare_exchange_weak(head, box.newest, std::memory_order_release,
                                                    std::memory_order_relaxed));
    box = Outbox{nullptr, nullptr, nullptr, 0};
}

// Trivially destructible, so an allocation or a release from a later thread-exit destructor
// still finds it.
struct ThreadBlocks {
    BlockCache* cache = nullptr;
    bool exited = false;
    Outbox outboxes[outboxCount] = {};
};
thread_local ThreadBlocks threadBlocks;

// Ends the thread's cache when the thread exits; blocks still out are freed as they come
// back. Blocks this thread gathered for other homes are sent there.
struct ThreadBlocksCloser {
    bool armed = false;  // set on first use, which makes the thread run the destructor
    ~ThreadBlocksCloser()
    {
        threadBlocks.exited = true;
        for (Outbox& box : threadBlocks.outboxes) {
            sendHome(box);
        }
        if (BlockCache* const cache = threadBlocks.cache) {
            destroyAll(cache->taken);
            destroyAll(cache->returned.exchange(ownerGone, std::memory_order_acq_rel));
            unreference(cache, 1 + cache->referencesInHand);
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
        if (cache->referencesInHand == 0) {
            cache->references.fetch_add(referencesTakenAtOnce, std::memory_order_relaxed);
            cache->referencesInHand = referencesTakenAtOnce;
        }
        --cache->referencesInHand;
    }
    return block;
}

// Another thread wrote the block last: fetch all of it now, so the lines are here when the
// next object is made, instead of each store waiting for its line then.
void prefetchBlock(const BlockHeader* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    const char* const bytes = reinterpret_cast<const char*>(block);
    for (std::size_t offset = 0; offset < sizeof(BlockHeader) + RecycledBlocks::blockBytes; offset += 64) {
        prefetchForWriting(bytes + offset);
    }
    prefetchForWriting(bytes + sizeof(BlockHeader) + RecycledBlocks::blockBytes - 1);
}

// Takes what came home since the last look, and corrects `atHome` for what was reused.
void takeReturned(BlockCache& cache) noexcept
{
    if (cache.returned.load(std::memory_order_relaxed) == nullptr) {
        return;
    }
    cache.taken = cache.returned.exchange(nullptr, std::memory_order_acquire);
    cache.atHome.fetch_sub(cache.reused, std::memory_order_relaxed);
    cache.reused = 0;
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
    if (cache.taken == nullptr) {
        takeReturned(cache);
    }
    BlockHeader* const block = cache.taken;
    if (block == nullptr) {
        return newBlock(&cache, RecycledBlocks::blockBytes);
    }
    cache.taken = block->next;
    ++cache.reused;
    if (cache.taken == nullptr) {
        // The next chain now, so that its first block is on its way before it is needed.
        takeReturned(cache);
    } else if (cache.reused == correctEvery) {
        cache.atHome.fetch_sub(cache.reused, std::memory_order_relaxed);
        cache.reused = 0;
    }
    prefetchBlock(cache.taken);
    runFinish(block);
    return block;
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
    block->next = nullptr;
    ThreadBlocks& blocks = threadBlocks;
    if (blocks.exited) {
        Outbox alone{cache, block, block, 1};
        sendHome(alone);
        return;
    }
    // Sends the gathered blocks home when this thread exits.
    threadBlocksCloser.armed = true;
    Outbox& box = blocks.outboxes[reinterpret_cast<std::uintptr_t>(cache) / alignof(BlockCache) % outboxCount];
    if (box.cache != cache) {
        sendHome(box);
        box = Outbox{cache, nullptr, block, 0};
    }
    block->next = box.newest;
    box.newest = block;
    if (++box.count == returnBatch) {
        sendHome(box);
    }
}

}  // namespace prax::util
