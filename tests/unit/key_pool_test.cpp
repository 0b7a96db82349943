// The memory of a section's keys: rooms cut from blocks, given back to
// serve the next room of their size, blocks that go back as a section is
// emptied from its front, and a pool let go with records still in use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "store/key_pool.h"
#include "unit/support/alloc_failure.h"

namespace quillet {
namespace {

using test::alignedBlocksInUse;
using test::allocationCount;

struct Room {
    void* at;
    std::size_t granted;
    KeyPool::Place place;
};

Room take(KeyPool& pool, std::size_t bytes) {
    Room room{nullptr, KeyPool::grantFor(bytes), 0};
    room.at = pool.take(bytes, room.place);
    EXPECT_NE(room.at, nullptr);
    return room;
}

TEST(KeyPool, RoomsAreWholeApartAndInStepsOfEight) {
    KeyPool pool;
    std::vector<Room> rooms;
    // Sizes of every step up to the largest pooled record, and past it.
    for (int round = 0; round < 40; ++round) {
        for (std::size_t bytes = 32; bytes <= KeyPool::kMaxPooled + 64; bytes += 8 + round % 3) {
            rooms.push_back(take(pool, bytes));
        }
    }
    // Each room filled with a byte of its own, then checked: no room
    // overlaps another.
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rooms[i].at) % KeyPool::kStep, 0U);
        EXPECT_EQ(rooms[i].place == 0, rooms[i].granted > KeyPool::kMaxPooled);
        std::memset(rooms[i].at, static_cast<int>(i % 251), rooms[i].granted);
    }
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(rooms[i].at);
        for (std::size_t b = 0; b < rooms[i].granted; ++b) {
            ASSERT_EQ(bytes[b], i % 251) << "room " << i << " byte " << b;
        }
    }
    for (const Room& room : rooms) {
        KeyPool::give(room.at, room.granted, room.place, false);
    }
}

TEST(KeyPool, RoomGivenBackServesTheNextTakeOfItsSize) {
    KeyPool pool;
    std::vector<Room> rooms;
    for (int i = 0; i < 300; ++i) {
        rooms.push_back(take(pool, i % 2 == 0 ? 41 : 100));
    }
    std::set<void*> given;
    for (std::size_t i = 0; i < rooms.size(); i += 3) {
        KeyPool::give(rooms[i].at, rooms[i].granted, rooms[i].place, false);
        given.insert(rooms[i].at);
    }
    const long before = allocationCount();
    for (std::size_t i = 0; i < rooms.size(); i += 3) {
        Room again = take(pool, i % 2 == 0 ? 41 : 100);
        EXPECT_EQ(given.count(again.at), 1U);
        given.erase(again.at);
        rooms[i] = again;
    }
    EXPECT_EQ(allocationCount(), before);
    for (const Room& room : rooms) {
        KeyPool::give(room.at, room.granted, room.place, false);
    }
}

TEST(KeyPool, BlocksEmptiedForGoodGoBackAsTheyEmpty) {
    const long start = alignedBlocksInUse();
    {
        KeyPool pool;
        std::vector<Room> rooms;
        for (int i = 0; i < 5000; ++i) {
            rooms.push_back(take(pool, 48));
        }
        const long full = alignedBlocksInUse() - start;
        EXPECT_GE(full, 8);
        // A few given back to the lists first: their blocks stay.
        KeyPool::give(rooms[0].at, rooms[0].granted, rooms[0].place, false);
        for (std::size_t i = 1; i < rooms.size(); ++i) {
            KeyPool::give(rooms[i].at, rooms[i].granted, rooms[i].place, true);
        }
        // The newest block and the one holding the listed room are left.
        EXPECT_LE(alignedBlocksInUse() - start, 2);
    }
    EXPECT_LE(alignedBlocksInUse() - start, 2);  // an ended pool's large blocks may be kept for the next
}

TEST(KeyPool, AnEndedPoolLeavesItsLargeBlocksToTheNextUpTo16MiB) {
    const auto fill = [](KeyPool& pool, std::size_t bytes) {
        for (std::size_t n = 0; n < bytes; n += 256) {
            KeyPool::Place place = 0;
            ASSERT_NE(pool.take(256, place), nullptr);
        }
    };
    const long start = alignedBlocksInUse();
    {
        KeyPool big;
        fill(big, std::size_t{40} << 20);
    }
    const long kept = alignedBlocksInUse() - start;
    EXPECT_GE(kept, 12);
    EXPECT_LE(kept, 16);
    const long before = allocationCount();
    {
        KeyPool again;
        fill(again, std::size_t{8} << 20);
    }
    // Its blocks of 1 MiB were the kept ones: only its smaller blocks and
    // its lists are new (20 allocations without the kept blocks).
    EXPECT_LE(allocationCount() - before, 13);
    EXPECT_EQ(alignedBlocksInUse() - start, kept);
}

TEST(KeyPool, AFailedTakeLeavesThePoolAsItWas) {
    KeyPool pool;
    std::vector<Room> rooms;
    for (int i = 0; i < 2000; ++i) {
        Room room{nullptr, KeyPool::grantFor(56), 0};
        {
            test::AllocationFailure fail(1);
            room.at = pool.take(56, room.place);
            if (!fail.hit()) {
                ASSERT_NE(room.at, nullptr);
            } else {
                ASSERT_EQ(room.at, nullptr);
                room.at = pool.take(56, room.place);  // the next try has memory
                ASSERT_NE(room.at, nullptr);
            }
        }
        std::memset(room.at, i % 200, room.granted);
        rooms.push_back(room);
    }
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        EXPECT_EQ(static_cast<const unsigned char*>(rooms[i].at)[rooms[i].granted - 1], i % 200);
    }
    for (const Room& room : rooms) {
        KeyPool::give(room.at, room.granted, room.place, false);
    }
}

TEST(KeyPool, APoolForOneWalkGivesEachRecordAnAllocationOfItsOwn) {
    const long blocks = alignedBlocksInUse();
    KeyPool pool(true);
    for (std::size_t bytes : {32, 41, 100, 256, 300}) {
        const long before = allocationCount();
        KeyPool::Place place = 9;
        void* room = pool.take(bytes, place);
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(allocationCount(), before + 1);
        EXPECT_EQ(place, 0);
        std::memset(room, 1, KeyPool::grantFor(bytes));  // at least the room granted
        KeyPool::give(room, KeyPool::grantFor(bytes), place, true);
    }
    EXPECT_EQ(alignedBlocksInUse(), blocks);
}

TEST(KeyPool, AnAbandonedPoolEndsWithItsLastRecord) {
    const long start = alignedBlocksInUse();
    auto pool = std::make_unique<KeyPool>();
    std::vector<Room> rooms;
    for (int i = 0; i < 100; ++i) {
        rooms.push_back(take(*pool, 48));
    }
    for (std::size_t i = 0; i < 50; ++i) {
        KeyPool::give(rooms[i].at, rooms[i].granted, rooms[i].place, false);
    }
    KeyPool::abandon(std::move(pool));
    EXPECT_GT(alignedBlocksInUse(), start);
    for (std::size_t i = 50; i < rooms.size(); ++i) {
        KeyPool::give(rooms[i].at, rooms[i].granted, rooms[i].place, false);
    }
    // The pool itself went with its last block (the leak checks of the
    // sanitizer runs see that).
    EXPECT_EQ(alignedBlocksInUse(), start);
}

}  // namespace
}  // namespace quillet
