/*
 * Replaces the global operator new and delete so that a test can make one chosen allocation fail
 * and can measure how many are made. The new operators go through count(), which adds to a running
 * total and throws when an armed countdown runs out. AllocationFailure arms that countdown for its
 * own lifetime. The counters are shared by the whole program, so use one AllocationFailure at a
 * time: a second would reset the first.
 */
#include "unit/support/alloc_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace quillet::test {

namespace {

std::atomic<long> countdown{0};  // 0: disarmed
std::atomic<bool> failed{false};
std::atomic<long> allocations{0};
std::atomic<long> alignedInUse{0};

// Counts one allocation, and throws when it is the chosen one.
void count() {
    // Counted before the countdown is looked at, so an allocation made to fail is in the total
    // too.
    allocations.fetch_add(1, std::memory_order_relaxed);
    long left = countdown.load(std::memory_order_relaxed);
    if (left > 0) {
        countdown.store(left - 1, std::memory_order_relaxed);
        // Armed with 3, two calls leave 2 and then 1. The third stores 0 and throws, and as 0
        // means disarmed, later allocations succeed again.
        if (left == 1) {
            failed.store(true, std::memory_order_relaxed);
            throw std::bad_alloc();
        }
    }
}

void* allocate(std::size_t size) {
    count();
    // malloc may answer null for zero bytes, which would pass for lack of memory, while operator
    // new must return a real pointer.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// The aligned forms count and fail as the others do: the store's key blocks
// and the text streams' blocks come from them.
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    count();
    // Raised only after count() has returned, so a chosen failure leaves the balance as it was.
    alignedInUse.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t>(alignment);
    // The size is rounded up to a multiple of the alignment: 100 bytes at 64 become 128.
    void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
    if (p == nullptr) {
        alignedInUse.fetch_sub(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    return p;
}

void freeAligned(void* p) noexcept {
    // Deleting null is legal and must not lower the balance.
    if (p != nullptr) {
        alignedInUse.fetch_sub(1, std::memory_order_relaxed);
        std::free(p);
    }
}

}  // namespace

AllocationFailure::AllocationFailure(long nth) {
    // Cleared before arming, so that hit() tells of this countdown and not an earlier one.
    failed.store(false);
    countdown.store(nth);
}

AllocationFailure::~AllocationFailure() { countdown.store(0); }

// With a positive nth, false after the tested code has run means it made fewer than nth
// allocations.
bool AllocationFailure::hit() const noexcept { return failed.load(); }

// Never reset, so compare two readings to measure a piece of code.
long allocationCount() noexcept { return allocations.load(); }

long alignedBlocksInUse() noexcept { return alignedInUse.load(); }

}  // namespace quillet::test

// The replacements.
void* operator new(std::size_t size) { return quillet::test::allocate(size); }
void* operator new[](std::size_t size) { return quillet::test::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        // The exception must be caught here, because leaving a noexcept function would end the
        // program.
        return quillet::test::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return quillet::test::allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return quillet::test::allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return quillet::test::allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return quillet::test::allocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return quillet::test::allocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
// Aligned blocks must come back through freeAligned, or alignedBlocksInUse() would report them as
// still held.
void operator delete(void* p, std::align_val_t) noexcept { quillet::test::freeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { quillet::test::freeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { quillet::test::freeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { quillet::test::freeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { quillet::test::freeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { quillet::test::freeAligned(p); }
