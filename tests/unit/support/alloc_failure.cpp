#include "unit/support/alloc_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace quillet::test {

namespace {

std::atomic<long> countdown{0};  // 0: disarmed
std::atomic<bool> failed{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    long left = countdown.load(std::memory_order_relaxed);
    if (left > 0) {
        countdown.store(left - 1, std::memory_order_relaxed);
        if (left == 1) {
            failed.store(true, std::memory_order_relaxed);
            throw std::bad_alloc();
        }
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

AllocationFailure::AllocationFailure(long nth) {
    failed.store(false);
    countdown.store(nth);
}

AllocationFailure::~AllocationFailure() { countdown.store(0); }

bool AllocationFailure::hit() const noexcept { return failed.load(); }

long allocationCount() noexcept { return allocations.load(); }

}  // namespace quillet::test

// The replacements. Aligned forms are left to the library, which pairs its
// own aligned new and delete.
void* operator new(std::size_t size) { return quillet::test::allocate(size); }
void* operator new[](std::size_t size) { return quillet::test::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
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
