// The memory of one section's keys. Small records are cut from blocks of
// the section's own, in steps of 8 bytes and with no word of the
// allocator's in front of each: a key of a short name and value takes 48
// bytes where the general allocator would give it 64. A record that is
// given back goes on a list of its size and serves the next record of that
// size (once the pool has a second block). A block goes back to the system
// when the pool ends, or as soon as all its records are given back for good
// (a section emptied from its front). Records over kMaxPooled bytes are left
// to the general allocator.
//
// Blocks grow from 256 bytes to 1 MiB, each twice the one before it, so
// that a section of a few keys takes little. Each block is aligned to its
// size: a record finds its block from its own address and the block's size
// class, which the record keeps (`Place`). A smaller largest block would
// cost more: each aligned block leaves the allocator a piece before it,
// whose first page is touched, and at 32 KiB that was a quarter as much
// again as the records.
//
// Ownership: the pool owns its blocks and the lists of given-back records.
// Its address must not change while it has blocks (records point back to
// it through their block); a section holds it by pointer.
//
// Results:
//   take   the room, at least `bytes` long, and where it lies; nullptr when
//          memory ran out
//   give   nothing; the room may serve a later take
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillet {

class KeyPool {
public:
    // Records of at most this many bytes are cut from the pool's blocks.
    static constexpr std::size_t kMaxPooled = 256;
    // Every record's room is a multiple of this.
    static constexpr std::size_t kStep = 8;

    // Where a record's room came from: 0 the general allocator, 1 to 13 a
    // block of 256 << (place - 1) bytes.
    using Place = std::uint8_t;

    // oneWalk: for a section that is emptied from its front as it is read
    // (and then closed): each record is an allocation of the general
    // allocator, as large as a key's was before keys had blocks. As each
    // goes, the caller's own allocations of like size (the interpreter's
    // variables) take its memory; blocks would stay whole until they
    // empty, and came back to the system rather than to the caller (that
    // made IniLoad of 200,000 keys a fifth slower).
    explicit KeyPool(bool oneWalk = false) noexcept;
    KeyPool(const KeyPool&) = delete;
    KeyPool& operator=(const KeyPool&) = delete;
    ~KeyPool();

    // The room that a take of `bytes` grants.
    [[nodiscard]] static std::size_t grantFor(std::size_t bytes) noexcept;

    [[nodiscard]] void* take(std::size_t bytes, Place& place) noexcept;
    // Gives back room of `granted` bytes (as grantFor said) from `place`.
    // forGood: the room is not kept for a later take, and its block goes
    // back to the system once nothing of it is in use.
    static void give(void* room, std::size_t granted, Place place, bool forGood) noexcept;

    // Lets go of a pool whose list of records is given up (a damaged
    // one): its blocks stay while records in them are in use, and it ends
    // itself when the last of them is given back.
    static void abandon(std::unique_ptr<KeyPool> pool) noexcept;

private:
    struct Block;
    struct FreeLists;

    [[nodiscard]] static Block* blockOf(void* room, Place place) noexcept;
    [[nodiscard]] bool newBlock(std::size_t bytes) noexcept;
    void unlinkBlock(Block* block) noexcept;
    // keep: the block may be kept for the next pool of this process.
    static void freeBlock(Block* block, bool keep) noexcept;

    Block* blocks_ = nullptr;  // every block, the newest first
    char* bump_ = nullptr;     // the unused end of the newest block
    char* end_ = nullptr;
    Place newest_ = 0;         // the size class of the newest block
    bool abandoned_ = false;
    bool oneWalk_ = false;
    std::unique_ptr<FreeLists> free_;  // made with the second block
};

}  // namespace quillet
