// SPDX-License-Identifier: MIT
#include "util/RecycledBlocks.hpp"

#include "util/prefetchForWriting.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

namespace prax::util {

namespace {

struct BlockCache;
struct Slab;

// In front of every block; keeps the block's alignment.
struct alignas(std::max_align_t) BlockHeader {
    BlockCache* cache;  // null: a block that is freed, never recycled
    BlockHeader* next;  // on a list of blocks at home
    RecycledBlocks::Finish finish;
    Slab* slab;  // what the block was cut from; null: a block of its own from the heap
};

constexpr std::size_t recycledBlockBytes = sizeof(BlockHeader) + RecycledBlocks::blockBytes;
constexpr std::size_t cacheLineBytes = 64;

// Where a thread's new blocks are cut from: one allocation from the heap whose pages are all
// faulted in by one call. A burst that outruns the worker needs new memory for every
// message, and a page fault, one per page of blocks taken one by one, cost the host thread
// 3 µs on a virtual machine; from slabs, one submission in about 340 pays for populating a
// slab (tens of µs) and the others pay nothing. A slab is spare once its last block is freed.
struct alignas(cacheLineBytes) Slab {
    // Blocks cut and not freed, plus those not cut yet (the cutting thread's until it lets go).
    std::atomic<std::size_t> blocksOut;
    Slab* nextSpare;  // on the list of spare slabs
};

constexpr std::size_t slabBytes = std::size_t{64} << 10;
constexpr std::size_t pageBytes = 4096;
// Blocks in a slab start on a cache line of their own: a block the worker releases must not
// share a line with the one its owner is filling.
constexpr std::size_t slabBlockStride = (recycledBlockBytes + cacheLineBytes - 1) / cacheLineBytes * cacheLineBytes;
constexpr std::size_t blocksPerSlab = (slabBytes - sizeof(Slab)) / slabBlockStride;

// Slabs whose blocks have all been freed, kept with their pages faulted in. A burst that
// outruns the worker makes and frees a slab every few hundred submissions on every host
// thread: from the heap, each one cost a population of its pages, and the heap's growing and
// trimming took the process's memory-map lock, which the other threads' populations and page
// faults then queued behind (most of 8 producers' time off the processor). Past
// `spareSlabsKept` a freed slab goes back to the heap.
struct SpareSlabs {
    std::mutex mutex;
    Slab* top = nullptr;
    std::size_t count = 0;
};

constexpr std::size_t spareSlabsKept = RecycledBlocks::spareSlabBytes / slabBytes;

SpareSlabs& spareSlabs()
{
    // Never destroyed: blocks are still freed while the process exits.
    static SpareSlabs* const spares = new SpareSlabs();
    return *spares;
}

Slab* newSlab()
{
    SpareSlabs& spares = spareSlabs();
    {
        const std::lock_guard lock(spares.mutex);
        if (Slab* const slab = spares.top) {
            spares.top = slab->nextSpare;
            --spares.count;
            slab->blocksOut.store(blocksPerSlab, std::memory_order_relaxed);
            return slab;
        }
    }
    void* const memory = ::operator new (slabBytes, std::align_val_t{pageBytes});
#if defined(MADV_POPULATE_WRITE)
    // Best effort: where the kernel cannot, the pages fault in as they are first used.
    madvise(memory, slabBytes, MADV_POPULATE_WRITE);
#endif
    return ::new (memory) Slab{{blocksPerSlab}, nullptr};
}

void releaseFromSlab(Slab* slab, std::size_t blocks) noexcept
{
    if (slab->blocksOut.fetch_sub(blocks, std::memory_order_acq_rel) != blocks) {
        return;
    }
    SpareSlabs& spares = spareSlabs();
    {
        const std::lock_guard lock(spares.mutex);
        if (spares.count < spareSlabsKept) {
            slab->nextSpare = spares.top;
            spares.top = slab;
            ++spares.count;
            return;
        }
    }
    slab->~Slab();
    ::operator delete (slab, std::align_val_t{pageBytes});
}

BlockHeader* blockOf(Slab* slab, std::size_t index) noexcept
{
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(slab + 1) + index * slabBlockStride);
}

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
    // Owner only: the slab new blocks are cut from, and how many it has cut.
    Slab* slab = nullptr;
    std::size_t slabCut = 0;
};

constexpr std::size_t referencesTakenAtOnce = 64;

constexpr std::size_t correctEvery = 64;

// A mark no real header can have; it is only compared, never dereferenced.
// NOLINTNEXTLINE(performance-no-int-to-ptr)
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
    if (Slab* const slab = block->slab) {
        releaseFromSlab(slab, 1);
    } else {
        ::operator delete(block);
    }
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
    } while (
        !cache->returned.compare_exchange_weak(head, box.newest, std::memory_order_release, std::memory_order_relaxed));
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
            if (cache->slab != nullptr) {
                releaseFromSlab(cache->slab, blocksPerSlab - cache->slabCut);
            }
            destroyAll(cache->taken);
            destroyAll(cache->returned.exchange(ownerGone, std::memory_order_acq_rel));
            unreference(cache, 1 + cache->referencesInHand);
        }
    }
};
thread_local ThreadBlocksCloser threadBlocksCloser;

// Fetches all of the block now, so that its lines are here when the next object is made,
// instead of each store waiting for its line then: another thread wrote a recycled block
// last, and a block not cut yet has not been used since its slab was faulted in. Every
// recycled block is cut from a slab, so it starts on a line.
void prefetchBlock(const BlockHeader* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    const char* const bytes = reinterpret_cast<const char*>(block);
    for (std::size_t offset = 0; offset < recycledBlockBytes; offset += cacheLineBytes) {
        prefetchForWriting(bytes + offset);
    }
}

// Never recycled: the thread has exited, or the request is larger than a block.
BlockHeader* newUnrecycledBlock(std::size_t bytes)
{
    auto* const block = static_cast<BlockHeader*>(::operator new(sizeof(BlockHeader) + bytes));
    ::new (block) BlockHeader{nullptr, nullptr, nullptr, nullptr};
    return block;
}

BlockHeader* cutBlock(BlockCache& cache)
{
    if (cache.slab == nullptr) {
        cache.slab = newSlab();
        cache.slabCut = 0;
    }
    BlockHeader* const block = blockOf(cache.slab, cache.slabCut);
    ::new (block) BlockHeader{&cache, nullptr, nullptr, cache.slab};
    if (++cache.slabCut == blocksPerSlab) {
        // Every block is out: the last one freed makes the slab spare.
        cache.slab = nullptr;
    } else {
        prefetchBlock(blockOf(cache.slab, cache.slabCut));
    }
    if (cache.referencesInHand == 0) {
        cache.references.fetch_add(referencesTakenAtOnce, std::memory_order_relaxed);
        cache.referencesInHand = referencesTakenAtOnce;
    }
    --cache.referencesInHand;
    return block;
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
        return newUnrecycledBlock(RecycledBlocks::blockBytes);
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
        return cutBlock(cache);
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
    return memoryOf(bytes > blockBytes ? newUnrecycledBlock(bytes) : takeBlock());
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
    ThreadBlocks& blocks = threadBlocks;
    if (blocks.exited) {
        block->next = nullptr;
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
