#include "store/key_pool.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QUILLET_MARKS_ROOMS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLET_MARKS_ROOMS 1
#endif
#endif
#ifdef QUILLET_MARKS_ROOMS
#include <sanitizer/asan_interface.h>
#endif

namespace quillet {

namespace {

// Under AddressSanitizer the room that no key uses is marked unreadable, so
// that a key used after its release is reported as memory of the general
// allocator would be.
#ifdef QUILLET_MARKS_ROOMS
void hide(void* room, std::size_t bytes) noexcept { ASAN_POISON_MEMORY_REGION(room, bytes); }
void show(void* room, std::size_t bytes) noexcept { ASAN_UNPOISON_MEMORY_REGION(room, bytes); }
#else
void hide(void*, std::size_t) noexcept {}
void show(void*, std::size_t) noexcept {}
#endif

constexpr std::size_t kFirstBlock = 256;
constexpr KeyPool::Place kLargestPlace = 13;  // blocks of 1 MiB

constexpr std::size_t blockSize(KeyPool::Place place) noexcept { return kFirstBlock << (place - 1); }

}  // namespace

// At the start of every block.
struct KeyPool::Block {
    KeyPool* owner;
    Block* newer;
    Block* older;
    std::uint32_t live;    // records taken and not given back
    std::uint32_t listed;  // records given back and waiting on a list
    Place place;
};

namespace {

// A record given back, while it waits for a take of its size.
struct FreeRoom {
    FreeRoom* next;
    KeyPool::Place place;
};

// Records start this far into their block (past its header), at a
// multiple of 8.
constexpr std::size_t kHeader = 40;

static_assert(sizeof(FreeRoom) <= KeyPool::kStep * 4, "a record of the smallest size holds a free room");

// Blocks of 64 KiB and more that ended pools gave back, kept (up to 16 MiB
// in all) for the next pool of this process: a section read again finds
// its memory in place, where memory given back to the system would be
// faulted in again page by page. A section emptied from its front gives its
// blocks back to the system, so that what takes their place can use them.
class SpareBlocks {
public:
    static constexpr KeyPool::Place kFirstKept = 9;  // 64 KiB
    static constexpr std::size_t kMostBytes = std::size_t{16} << 20;

    constexpr SpareBlocks() noexcept = default;
    SpareBlocks(const SpareBlocks&) = delete;
    SpareBlocks& operator=(const SpareBlocks&) = delete;
    ~SpareBlocks() {
        const std::lock_guard<std::mutex> hold(mutex_);
        for (KeyPool::Place place = kFirstKept; place <= kLargestPlace; ++place) {
            while (Spare* block = kept_[place]) {
                show(block, blockSize(place));
                kept_[place] = block->next;
                ::operator delete(static_cast<void*>(block), std::align_val_t(blockSize(place)));
            }
        }
        ended_ = true;
    }

    // A kept block of that size; nullptr when there is none.
    [[nodiscard]] void* take(KeyPool::Place place) noexcept {
        if (place < kFirstKept) {
            return nullptr;
        }
        const std::lock_guard<std::mutex> hold(mutex_);
        Spare* block = kept_[place];
        if (block != nullptr) {
            show(block, blockSize(place));
            kept_[place] = block->next;
            bytes_ -= blockSize(place);
        }
        return block;
    }

    // false when the block is not kept (the caller frees it).
    [[nodiscard]] bool keep(void* memory, KeyPool::Place place) noexcept {
        if (place < kFirstKept) {
            return false;
        }
        const std::lock_guard<std::mutex> hold(mutex_);
        if (ended_ || bytes_ + blockSize(place) > kMostBytes) {
            return false;
        }
        kept_[place] = new (memory) Spare{kept_[place]};
        bytes_ += blockSize(place);
        hide(kept_[place] + 1, blockSize(place) - sizeof(Spare));
        return true;
    }

private:
    struct Spare {
        Spare* next;
    };
    std::mutex mutex_;
    std::array<Spare*, kLargestPlace + 1> kept_{};
    std::size_t bytes_ = 0;
    bool ended_ = false;  // the process is ending: nothing more is kept
};

// Made before any pool and ended after every one (the process store's
// sections close before it).
constinit SpareBlocks spareBlocks;
static_assert(kHeader + KeyPool::kMaxPooled <= kFirstBlock * 2, "a record fits the second block");

}  // namespace

KeyPool::Block* KeyPool::blockOf(void* room, Place place) noexcept {
    static_assert(sizeof(Block) <= kHeader && kHeader % kStep == 0, "the header fits in front of the records");
    const auto address = reinterpret_cast<std::uintptr_t>(room);
    return reinterpret_cast<Block*>(address & ~(std::uintptr_t{blockSize(place)} - 1));
}

struct KeyPool::FreeLists {
    std::array<FreeRoom*, kMaxPooled / kStep + 1> bySize{};
};

namespace {

// The general allocator hands out 8 bytes past a multiple of 16, at least
// 24 (a chunk of 16-byte steps with one word of its own): the bytes it
// would give anyway are asked for, so that they become spare room.
std::size_t generalGrant(std::size_t bytes) noexcept {
    const std::size_t chunk = (bytes + 8 + 15) & ~std::size_t{15};
    return chunk < 32 ? 24 : chunk - 8;
}

}  // namespace

std::size_t KeyPool::grantFor(std::size_t bytes) noexcept {
    return bytes <= kMaxPooled ? (bytes + kStep - 1) & ~(kStep - 1) : generalGrant(bytes);
}

KeyPool::KeyPool(bool oneWalk) noexcept : oneWalk_(oneWalk) {}

KeyPool::~KeyPool() {
    while (blocks_ != nullptr) {
        Block* block = blocks_;
        blocks_ = block->older;
        freeBlock(block, true);
    }
}

void KeyPool::freeBlock(Block* block, bool keep) noexcept {
    const Place place = block->place;
    show(block, blockSize(place));
    if (keep && spareBlocks.keep(block, place)) {
        return;
    }
    ::operator delete(static_cast<void*>(block), std::align_val_t(blockSize(place)));
}

bool KeyPool::newBlock(std::size_t bytes) noexcept {
    // Each block doubles the one before it, up to the largest; a record
    // too large for that size goes into a larger block.
    Place place = newest_ == 0 ? 1 : static_cast<Place>(newest_ < kLargestPlace ? newest_ + 1 : kLargestPlace);
    while (kHeader + bytes > blockSize(place)) {
        ++place;
    }
    // The lists of given-back records come with the second block: a
    // section of a few keys goes without them.
    if (blocks_ != nullptr && free_ == nullptr) {
        free_.reset(new (std::nothrow) FreeLists);
        if (free_ == nullptr) {
            return false;
        }
    }
    const std::size_t size = blockSize(place);
    void* memory = spareBlocks.take(place);
    if (memory == nullptr) {
        memory = ::operator new(size, std::align_val_t(size), std::nothrow);
    }
    if (memory == nullptr) {
        return false;
    }
    Block* block = new (memory) Block{this, nullptr, blocks_, 0, 0, place};
    if (blocks_ != nullptr) {
        blocks_->newer = block;
    }
    blocks_ = block;
    newest_ = place;
    bump_ = static_cast<char*>(memory) + kHeader;
    end_ = static_cast<char*>(memory) + size;
    hide(bump_, size - kHeader);
    return true;
}

void KeyPool::unlinkBlock(Block* block) noexcept {
    if (block->newer != nullptr) {
        block->newer->older = block->older;
    } else {
        blocks_ = block->older;
    }
    if (block->older != nullptr) {
        block->older->newer = block->newer;
    }
}

void* KeyPool::take(std::size_t bytes, Place& place) noexcept {
    if (oneWalk_) {
        // The size a key's allocation had when its header was a word longer:
        // the interpreter's variables, made as the keys go, come in those
        // sizes and take the memory of the keys already passed.
        place = 0;
        return ::operator new(generalGrant(bytes + 8), std::nothrow);
    }
    const std::size_t granted = grantFor(bytes);
    if (granted > kMaxPooled) {
        place = 0;
        return ::operator new(granted, std::nothrow);
    }
    if (free_ != nullptr) {
        FreeRoom*& head = free_->bySize[granted / kStep];
        if (head != nullptr) {
            FreeRoom* room = head;
            show(room, granted);
            head = room->next;
            place = room->place;
            Block* block = blockOf(room, place);
            --block->listed;
            ++block->live;
            return room;
        }
    }
    if (bump_ == nullptr || static_cast<std::size_t>(end_ - bump_) < granted) {
        if (!newBlock(granted)) {
            return nullptr;
        }
    }
    void* room = bump_;
    bump_ += granted;
    place = newest_;
    ++blocks_->live;
    show(room, granted);
    return room;
}

void KeyPool::give(void* room, std::size_t granted, Place place, bool forGood) noexcept {
    if (room == nullptr) {
        return;
    }
    if (place == 0) {
        ::operator delete(room);
        return;
    }
    Block* block = blockOf(room, place);
    KeyPool& pool = *block->owner;
    --block->live;
    // In a pool of one block, given-back room waits for the pool's end.
    if (!forGood && pool.free_ != nullptr) {
        FreeRoom*& head = pool.free_->bySize[granted / kStep];
        head = new (room) FreeRoom{head, place};
        ++block->listed;
        hide(room, granted);
        return;
    }
    hide(room, granted);
    if (block->live == 0 && block->listed == 0 && (block != pool.blocks_ || pool.abandoned_)) {
        pool.unlinkBlock(block);
        freeBlock(block, false);
        if (pool.abandoned_ && pool.blocks_ == nullptr) {
            delete &pool;
        }
    }
}

void KeyPool::abandon(std::unique_ptr<KeyPool> pool) noexcept {
    if (pool == nullptr) {
        return;
    }
    // Blocks that nothing is taken from any more: the lists, the unused
    // end and every block that is empty already go now.
    pool->free_.reset();
    pool->bump_ = pool->end_ = nullptr;
    pool->abandoned_ = true;
    for (Block* block = pool->blocks_; block != nullptr;) {
        Block* older = block->older;
        block->listed = 0;
        if (block->live == 0) {
            pool->unlinkBlock(block);
            freeBlock(block, false);
        }
        block = older;
    }
    if (pool->blocks_ == nullptr) {
        return;  // the pool ends here
    }
    (void)pool.release();
}

}  // namespace quillet
