// SPDX-License-Identifier: MIT
#include "shared/recycling/RecycledBlocks.hpp"

#include "shared/forkedChild/ForkedChild.hpp"
#include "shared/recycling/prefetchForWriting.hpp"
#include "shared/threadExit/ThreadExitSafe.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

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
static_assert(RecycledBlocks::heldBytes(RecycledBlocks::blockBytes + 1) >=
                  sizeof(BlockHeader) + RecycledBlocks::blockBytes + 1 + 2 * sizeof(std::size_t),
              "a block of its own is charged its header and the heap's");

// Where a thread's new blocks are cut from: one allocation from the heap whose pages are all
// faulted in by one call. A burst that outruns the worker needs new memory for every
// message; from slabs, one submission in a few hundred pays for populating a slab and the
// others pay no page fault (figures: docs/intake.md). A slab is spare once its last block
// is freed.
struct alignas(cacheLineBytes) Slab {
    // Blocks cut and not freed, plus those not cut yet (the cutting thread's, or the list's of
    // slabs handed on, until it lets go).
    std::atomic<std::size_t> blocksOut;
    Slab* nextSpare;  // on the list of spare slabs, or of slabs handed on
    std::size_t cut;  // blocks cut, while the slab is on the list of slabs handed on
};

constexpr std::size_t slabBytes = std::size_t{64} << 10;
constexpr std::size_t pageBytes = 4096;
// Blocks in a slab start on a cache line of their own: a block the worker releases must not
// share a line with the one its owner is filling.
constexpr std::size_t slabBlockStride = (recycledBlockBytes + cacheLineBytes - 1) / cacheLineBytes * cacheLineBytes;
constexpr std::size_t blocksPerSlab = (slabBytes - sizeof(Slab)) / slabBlockStride;
static_assert(RecycledBlocks::heldBytes(RecycledBlocks::blockBytes) == slabBlockStride,
              "a recycled block is charged its place in the slab");

// Slabs whose blocks have all been freed, kept with their pages faulted in. A burst that
// outruns the worker makes and frees a slab every few hundred submissions on every host
// thread: from the heap, each one cost a population of its pages, and the heap's growing and
// trimming took the process's memory-map lock, which the other threads' populations and page
// faults then queued behind.
//
// Beside them, the slabs threads were cutting from when they exited, handed on to the next
// thread that needs a slab, which goes on cutting where the other stopped. Otherwise every
// short-lived thread would leave a slab behind, held by the one or two blocks it cut until
// they are handled: behind a slow collector, 64 KiB for every event from a thread of its own.
//
// Past `spareSlabsKept` of both together, a freed slab goes back to the heap, and an exiting
// thread lets go of the blocks it did not cut.
struct SpareSlabs {
    std::mutex mutex;
    Slab* top = nullptr;
    Slab* handedOn = nullptr;
    std::size_t count = 0;  // of both lists
};

constexpr std::size_t spareSlabsKept = RecycledBlocks::spareSlabBytes / slabBytes;

SpareSlabs& spareSlabs()
{
    // Never destroyed: blocks are still freed while the process exits.
    static SpareSlabs* const spares = new SpareSlabs();
    return *spares;
}

// A slab to cut new blocks from, and how many of them are cut already.
Slab* newSlab(std::size_t& cut)
{
    SpareSlabs& spares = spareSlabs();
    {
        const std::lock_guard lock(spares.mutex);
        // A slab handed on first: its blocks, cut or not, hold it anyway.
        if (Slab* const slab = spares.handedOn) {
            spares.handedOn = slab->nextSpare;
            --spares.count;
            cut = slab->cut;
            return slab;
        }
        if (Slab* const slab = spares.top) {
            spares.top = slab->nextSpare;
            --spares.count;
            slab->blocksOut.store(blocksPerSlab, std::memory_order_relaxed);
            cut = 0;
            return slab;
        }
    }
    void* const memory = ::operator new (slabBytes, std::align_val_t{pageBytes});
#if defined(MADV_POPULATE_WRITE)
    // Best effort: where the kernel cannot, the pages fault in as they are first used.
    madvise(memory, slabBytes, MADV_POPULATE_WRITE);
#endif
    cut = 0;
    return ::new (memory) Slab{{blocksPerSlab}, nullptr, 0};
}

void releaseFromSlab(Slab* slab, std::size_t blocks) noexcept;

// The exiting thread's slab, of which `cut` blocks are cut, for the next thread to go on with.
void handOn(Slab* slab, std::size_t cut) noexcept
{
    SpareSlabs& spares = spareSlabs();
    {
        const std::lock_guard lock(spares.mutex);
        if (spares.count < spareSlabsKept) {
            slab->cut = cut;
            slab->nextSpare = spares.handedOn;
            spares.handedOn = slab;
            ++spares.count;
            return;
        }
    }
    releaseFromSlab(slab, blocksPerSlab - cut);
}

// Slabs freed to the heap stay resident there: glibc's arenas give back only what lies at
// their top, and a slab of one host thread's arena sits among that thread's other memory.
// After a burst of threads, each of which cut from a slab of its own (3,000 threads alive at
// once: 190 MiB of slabs), that was nearly all of it held for good; so every
// `trimmedSlabBytes` of slabs freed, the heap's free pages go back to the system.
constexpr std::size_t trimmedSlabs = RecycledBlocks::trimmedSlabBytes / slabBytes;

void freeSlab(Slab* slab) noexcept
{
    slab->~Slab();
    ::operator delete (slab, std::align_val_t{pageBytes});
#if defined(__GLIBC__)
    static std::atomic<std::size_t> freedSinceTrim{0};
    if (freedSinceTrim.fetch_add(1, std::memory_order_relaxed) + 1 == trimmedSlabs) {
        freedSinceTrim.store(0, std::memory_order_relaxed);
        malloc_trim(0);
    }
#endif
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
    freeSlab(slab);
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

// One thread's at a time: its owner alone takes blocks; any thread gives them back. When
// its thread exits it waits, holding no block, for the next thread that needs one, which
// takes it over: blocks of the exited thread still out then find it whatever thread owns it
// by then, so nothing of a thread is left behind for its blocks to come back to, and there
// are never more of them than threads that took blocks at once.
struct BlockCache {
    BlockHeader* taken = nullptr;  // owner only: blocks ready for reuse
    std::size_t reused = 0;        // owner only: blocks reused since `atHome` was last corrected
    // Given back, newest first; `ownerGone` while the cache waits for a new owner.
    alignas(64) std::atomic<BlockHeader*> returned{nullptr};
    // Blocks given back and not known to be reused yet: the owner subtracts what it reused
    // every `correctEvery` reuses and whenever it takes the returned list.
    std::atomic<std::size_t> atHome{0};
    // Owner only: the slab new blocks are cut from, and how many it has cut.
    alignas(64) Slab* slab = nullptr;
    std::size_t slabCut = 0;
    BlockCache* nextVacant = nullptr;  // while it waits for a new owner
};

constexpr std::size_t correctEvery = 64;

// A mark no real header can have; it is only compared, never dereferenced.
// NOLINTNEXTLINE(performance-no-int-to-ptr)
BlockHeader* const ownerGone = reinterpret_cast<BlockHeader*>(alignof(BlockHeader));

// Caches whose threads have exited, waiting for new owners. Never destroyed, nor are the
// caches: blocks are still freed while the process exits.
struct VacantCaches {
    std::mutex mutex;
    BlockCache* top = nullptr;
};

VacantCaches& vacantCaches()
{
    static VacantCaches* const vacant = new VacantCaches();
    return *vacant;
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
    if (Slab* const slab = block->slab) {
        releaseFromSlab(slab, 1);
    } else {
        ::operator delete(block);
    }
}

// How many there were.
std::size_t destroyAll(BlockHeader* block) noexcept
{
    std::size_t count = 0;
    for (; block != nullptr; ++count) {
        BlockHeader* const next = block->next;
        destroy(block);
        block = next;
    }
    return count;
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
            cache->atHome.fetch_sub(box.count, std::memory_order_relaxed);
            break;
        }
        box.oldest->next = head;
    } while (
        !cache->returned.compare_exchange_weak(head, box.newest, std::memory_order_release, std::memory_order_relaxed));
    box = Outbox{nullptr, nullptr, nullptr, 0};
}

struct ThreadBlocks {
    BlockCache* cache;
    Outbox outboxes[outboxCount];
};

// The cache of a thread that needs one: one an exited thread left, or a new one.
BlockCache* adoptCache()
{
    VacantCaches& vacant = vacantCaches();
    {
        const std::lock_guard lock(vacant.mutex);
        if (BlockCache* const cache = vacant.top) {
            vacant.top = cache->nextVacant;
            // From now on blocks given back wait here again.
            cache->returned.store(nullptr, std::memory_order_relaxed);
            return cache;
        }
    }
    return new BlockCache();
}

// Leaves the exiting thread's cache for the next thread: the blocks at home are freed, and
// so are those that come home while it waits; the slab goes on to the next thread that
// needs one. Blocks this thread gathered for other homes are sent there.
void closeThreadBlocks(ThreadBlocks& blocks) noexcept
{
    // In a forked child the locks of the shared slabs and records may be held by a thread
    // left in the parent: what this thread holds stays where it is.
    if (inForkedChild()) {
        return;
    }
    for (Outbox& box : blocks.outboxes) {
        sendHome(box);
    }
    BlockCache* const cache = blocks.cache;
    if (cache == nullptr) {
        return;
    }
    if (cache->slab != nullptr) {
        handOn(cache->slab, cache->slabCut);
        cache->slab = nullptr;
    }
    std::size_t freed = destroyAll(std::exchange(cache->taken, nullptr));
    freed += destroyAll(cache->returned.exchange(ownerGone, std::memory_order_acq_rel));
    cache->atHome.fetch_sub(freed + std::exchange(cache->reused, 0), std::memory_order_relaxed);
    VacantCaches& vacant = vacantCaches();
    const std::lock_guard lock(vacant.mutex);
    cache->nextVacant = vacant.top;
    vacant.top = cache;
}

// Armed on the thread's first allocation or release.
using ThisThreadBlocks = prax::util::ThreadExitSafe<ThreadBlocks, &closeThreadBlocks>;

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
        cache.slab = newSlab(cache.slabCut);
    }
    BlockHeader* const block = blockOf(cache.slab, cache.slabCut);
    ::new (block) BlockHeader{&cache, nullptr, nullptr, cache.slab};
    if (++cache.slabCut == blocksPerSlab) {
        // Every block is out: the last one freed makes the slab spare.
        cache.slab = nullptr;
    } else {
        prefetchBlock(blockOf(cache.slab, cache.slabCut));
    }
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
    if (ThisThreadBlocks::exited()) {
        return newUnrecycledBlock(RecycledBlocks::blockBytes);
    }
    ThreadBlocks& blocks = ThisThreadBlocks::state();
    if (blocks.cache == nullptr) {
        blocks.cache = adoptCache();
        ThisThreadBlocks::arm();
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
    if (ThisThreadBlocks::exited()) {
        block->next = nullptr;
        Outbox alone{cache, block, block, 1};
        sendHome(alone);
        return;
    }
    ThreadBlocks& blocks = ThisThreadBlocks::state();
    // Sends the gathered blocks home when this thread exits.
    ThisThreadBlocks::arm();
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
