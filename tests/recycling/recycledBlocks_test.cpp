// SPDX-License-Identifier: MIT
#include "shared/recycling/RecycledBlocks.hpp"
#include "shared/recycling/makeRecycled.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using prax::util::makeRecycled;
using prax::util::RecycledBlocks;

constexpr std::size_t smallBlock = 80;

std::vector<void*> allocateFilled(std::size_t count, std::size_t bytes, unsigned char fill)
{
    std::vector<void*> blocks;
    for (std::size_t n = 0; n < count; ++n) {
        blocks.push_back(RecycledBlocks::allocate(bytes));
        std::memset(blocks.back(), fill, bytes);
    }
    return blocks;
}

// Blocks are freed on another thread than the one that allocated them, as queued messages
// are; some outlive their allocating thread, more come home at once than a thread keeps,
// and large ones pass through. The sanitizers see any block used after it was freed or
// freed twice.
TEST(RecycledBlocks, BlocksFreedElsewhereAndAfterTheirThreadExitsAreReusedOrReleased)
{
    std::vector<void*> outliving;
    std::thread producer([&outliving] {
        for (int round = 0; round < 3; ++round) {
            auto blocks = allocateFilled(RecycledBlocks::blocksAtHome + 100, smallBlock, 0x5a);
            std::thread freer([&blocks] {
                for (void* block : blocks) {
                    RecycledBlocks::deallocate(block);
                }
            });
            freer.join();
        }
        outliving = allocateFilled(50, smallBlock, 0xa5);
        for (void* block : allocateFilled(3, RecycledBlocks::blockBytes + 1, 0x11)) {
            RecycledBlocks::deallocate(block);
        }
    });
    producer.join();
    for (void* block : outliving) {
        EXPECT_EQ(static_cast<unsigned char*>(block)[smallBlock - 1], 0xa5);
        RecycledBlocks::deallocate(block);
    }
}

// Freed blocks come back to the thread that allocated them: a releasing thread sends them
// home when it has gathered a batch, and what it holds when it exits.
TEST(RecycledBlocks, AThreadGetsItsFreedBlocksBack)
{
    struct Case {
        const char* name;
        std::size_t blocks;
        bool releaserExits;
    };
    // 32 is the batch a thread sends home at once.
    for (const Case& c : {Case{"one block, releaser exits", 1, true}, Case{"a batch, releaser stays", 32, false}}) {
        SCOPED_TRACE(c.name);
        std::thread([&c] {
            const auto freed = allocateFilled(c.blocks, smallBlock, 0x3c);
            std::atomic<bool> sent{false};
            std::atomic<bool> done{false};
            std::thread releaser([&] {
                for (void* block : freed) {
                    RecycledBlocks::deallocate(block);
                }
                sent.store(true);
                while (!c.releaserExits && !done.load()) {
                    std::this_thread::yield();
                }
            });
            if (c.releaserExits) {
                releaser.join();
            }
            while (!sent.load()) {
                std::this_thread::yield();
            }
            const auto again = allocateFilled(c.blocks, smallBlock, 0xc3);
            EXPECT_EQ(std::set<void*>(again.begin(), again.end()), std::set<void*>(freed.begin(), freed.end()));
            done.store(true);
            if (!c.releaserExits) {
                releaser.join();
            }
            for (void* block : again) {
                RecycledBlocks::deallocate(block);
            }
        }).join();
    }
}

long long heapInUse()
{
    return static_cast<long long>(mallinfo2().uordblks);
}

// Blocks whose thread has exited are all freed elsewhere, as a burst's blocks are once the
// worker has handled them: the emptied slabs are kept for the next thread that needs new
// blocks, up to the bound, and the rest go back to the heap.
TEST(RecycledBlocks, EmptiedSlabsAreKeptUpToTheBoundAndReused)
{
    constexpr std::size_t bound = RecycledBlocks::spareSlabBytes;
    constexpr long long slack = bound / 16;
    const auto allocateOnAThread = [](std::size_t bytes) {
        std::vector<void*> blocks;
        std::thread([&] { blocks = allocateFilled(bytes / RecycledBlocks::blockBytes, smallBlock, 0x77); }).join();
        return blocks;
    };
    const auto freeAll = [](const std::vector<void*>& blocks) {
        for (void* block : blocks) {
            RecycledBlocks::deallocate(block);
        }
    };
    const long long before = heapInUse();
    freeAll(allocateOnAThread(2 * bound));
    const long long kept = heapInUse() - before;
    EXPECT_LE(kept, static_cast<long long>(bound) + slack) << "twice the bound emptied";

    const long long beforeReuse = heapInUse();
    const auto reusing = allocateOnAThread(bound / 2);
    EXPECT_LE(heapInUse() - beforeReuse, slack) << "new blocks come from the kept slabs";
    freeAll(reusing);
}

// Short-lived threads, each leaving two blocks out when it exits, as a host does that
// reports an event from a thread of its own while the worker is stuck: a new thread takes
// over where an exited one stopped, so the blocks left out share slabs instead of holding
// one each, and freed later, elsewhere, they are intact and give their memory back.
TEST(RecycledBlocks, ShortLivedThreadsLeavingBlocksOutShareSlabs)
{
    constexpr std::size_t threads = 2000;
    constexpr std::size_t slabBytes = std::size_t{64} << 10;
    std::vector<void*> leftOut;
    const long long before = heapInUse();
    for (std::size_t n = 0; n < threads; ++n) {
        std::thread([&leftOut, n] {
            for (void* block : allocateFilled(2, smallBlock, static_cast<unsigned char>(n))) {
                leftOut.push_back(block);
            }
        }).join();
    }
    const long long held = heapInUse() - before;
    // 192 bytes a block in its slab, and the slabs still being cut.
    EXPECT_LE(held, static_cast<long long>(2 * threads * 192 + 4 * slabBytes)) << "a slab held per thread";
    for (std::size_t n = 0; n < leftOut.size(); ++n) {
        EXPECT_EQ(static_cast<unsigned char*>(leftOut[n])[smallBlock - 1], static_cast<unsigned char>(n / 2));
        RecycledBlocks::deallocate(leftOut[n]);
    }
    EXPECT_LE(heapInUse() - before, static_cast<long long>(RecycledBlocks::spareSlabBytes)) << "freed blocks kept";
}

// Records on which thread an object was released and destroyed.
struct Witness {
    std::atomic<int> released{0};
    std::atomic<int> destroyed{0};
    std::thread::id destroyedOn;
};

struct Watched {
    Watched(Witness& witness_, std::string text_) : witness(witness_), text(std::move(text_)) {}
    ~Watched()
    {
        witness.destroyedOn = std::this_thread::get_id();
        witness.destroyed.fetch_add(1);
    }
    Witness& witness;
    std::string text;
};

struct WatchedRelease {
    Witness* witness;
    bool atHome;
    void released() const noexcept { witness->released.fetch_add(1); }
    bool destroyAtHome() const noexcept { return atHome; }
};

const std::string longText(100, 'p');

boost::shared_ptr<Watched> makeWatched(Witness& witness, bool atHome)
{
    return makeRecycled<Watched>(WatchedRelease{&witness, atHome}, witness, longText);
}

// The last reference goes on another thread: the release happens there at once; the object
// is destroyed there, or, when it asks to be destroyed at home, by the thread that made it
// as that thread next makes an object once the block is home (here: the releasing thread
// has exited), or by the releasing thread when the maker is gone.
TEST(MakeRecycled, DestroysWhereReleasedOrAtHomeAsAsked)
{
    struct Case {
        const char* name;
        bool atHome;
        bool makerExitsFirst;
    };
    for (const Case& c :
         {Case{"here", false, false}, Case{"at home", true, false}, Case{"at home, maker gone", true, true}}) {
        SCOPED_TRACE(c.name);
        Witness witness;
        Witness next;
        boost::shared_ptr<Watched> made;
        std::thread::id maker;
        std::thread::id releaser;
        std::atomic<bool> madeReady{false};
        std::atomic<bool> released{false};
        std::thread making([&] {
            maker = std::this_thread::get_id();
            made = makeWatched(witness, c.atHome);
            EXPECT_EQ(made->text, longText);
            madeReady.store(true);
            if (c.makerExitsFirst) {
                return;
            }
            while (!released.load()) {
                std::this_thread::yield();
            }
            EXPECT_EQ(witness.destroyed.load(), c.atHome ? 0 : 1);
            const auto another = makeWatched(next, false);
            EXPECT_EQ(witness.destroyed.load(), 1);
        });
        if (c.makerExitsFirst) {
            making.join();
        }
        std::thread releasing([&] {
            releaser = std::this_thread::get_id();
            while (!madeReady.load()) {
                std::this_thread::yield();
            }
            made.reset();
            EXPECT_EQ(witness.released.load(), 1);
        });
        releasing.join();
        released.store(true);
        if (!c.makerExitsFirst) {
            making.join();
        }
        EXPECT_EQ(witness.released.load(), 1);
        EXPECT_EQ(witness.destroyed.load(), 1);
        EXPECT_EQ(witness.destroyedOn, c.atHome && !c.makerExitsFirst ? maker : releaser);
    }
}

// A constructor that throws leaves nothing behind and releases nothing.
TEST(MakeRecycled, AFailedConstructionReleasesNothing)
{
    struct Throwing {
        explicit Throwing(int) { throw std::runtime_error("no"); }
    };
    Witness witness;
    EXPECT_THROW(makeRecycled<Throwing>(WatchedRelease{&witness, true}, 1), std::runtime_error);
    EXPECT_EQ(witness.released.load(), 0);
}

}  // namespace
