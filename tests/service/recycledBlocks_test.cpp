#include "service/RecycledBlocks.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using prax::detail::RecycledBlocks;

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
// are; some outlive their allocating thread, more than a thread keeps are taken, and large
// ones pass through. The sanitizers see any block used after it was freed or freed twice.
TEST(RecycledBlocks, BlocksFreedElsewhereAndAfterTheirThreadExitsAreReusedOrReleased)
{
    std::vector<void*> outliving;
    std::thread producer([&outliving] {
        for (int round = 0; round < 3; ++round) {
            auto blocks = allocateFilled(RecycledBlocks::blocksPerThread + 100, smallBlock, 0x5a);
            std::thread freer([&blocks] {
                for (void* block : blocks) {
                    RecycledBlocks::deallocate(block, smallBlock);
                }
            });
            freer.join();
        }
        outliving = allocateFilled(50, smallBlock, 0xa5);
        auto large = allocateFilled(3, RecycledBlocks::blockBytes + 1, 0x11);
        for (void* block : large) {
            RecycledBlocks::deallocate(block, RecycledBlocks::blockBytes + 1);
        }
    });
    producer.join();
    for (void* block : outliving) {
        EXPECT_EQ(static_cast<unsigned char*>(block)[smallBlock - 1], 0xa5);
        RecycledBlocks::deallocate(block, smallBlock);
    }
}

// A freed block comes back to the thread that allocated it.
TEST(RecycledBlocks, AThreadGetsItsFreedBlocksBack)
{
    std::thread([] {
        void* first = RecycledBlocks::allocate(smallBlock);
        std::thread([first] { RecycledBlocks::deallocate(first, smallBlock); }).join();
        void* again = RecycledBlocks::allocate(smallBlock);
        EXPECT_EQ(again, first);
        RecycledBlocks::deallocate(again, smallBlock);
    }).join();
}

}  // namespace
