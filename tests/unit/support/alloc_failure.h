// Memory exhaustion on demand: the test executable replaces the global
// operator new and delete, and an armed countdown makes one chosen
// allocation throw std::bad_alloc.
//
// Usage:
//   AllocationFailure fail(3);   // the third allocation from now throws
//   int result = store.IniSetKey(...);
//   bool reached = fail.hit();   // false: the operation made fewer than 3
//
// Only operator new counts (the aligned forms too); malloc from C code does not. The countdown is
// process-wide and meant for one thread.
#pragma once

#include <cstddef>

namespace quillet::test {

class AllocationFailure {
public:
    explicit AllocationFailure(long nth);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;

    // The chosen allocation was reached (and failed).
    [[nodiscard]] bool hit() const noexcept;
};

// Allocations made through operator new since the process started.
[[nodiscard]] long allocationCount() noexcept;
// Blocks from the aligned forms of operator new not yet deleted.
[[nodiscard]] long alignedBlocksInUse() noexcept;

}  // namespace quillet::test
