/*
 * Maps anonymous private memory for big blocks and lines it up with 2 MiB boundaries so that the
 * kernel can back it with huge pages. The size that mapBuffer reports must go back to unmapBuffer
 * with the pointer, since nothing here remembers it. adviseHugePages serves blocks obtained
 * elsewhere and changes neither their address nor their size.
 */
#include "inifile/big_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace quillet {

namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

// `size` in whole huge pages; 0 when that does not fit a size.
std::size_t wholeHugePages(std::size_t size) noexcept {
    // Tested first so that the rounding sum cannot wrap; 3 MiB gives 4 MiB.
    return size > SIZE_MAX - kHuge ? 0 : (size + kHuge - 1) / kHuge * kHuge;
}

}  // namespace

char* mapBuffer(std::size_t size, std::size_t& mapped) noexcept {
    mapped = 0;
    // A size of 0 also comes here: mmap refuses it, so the answer is nullptr.
    if (size < kHuge / 4) {
        void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            return nullptr;
        }
        mapped = size;
        return static_cast<char*>(map);
    }
    const std::size_t room = wholeHugePages(size);
    if (room == 0 || room > SIZE_MAX - kHuge) {
        return nullptr;
    }
    // Mapped with a huge page to spare, then trimmed to start at one.
    void* map = ::mmap(nullptr, room + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        return nullptr;
    }
    char* start = static_cast<char*>(map);
    // A start 1 MiB past a boundary gives a lead of 1 MiB, leaving 1 MiB to trim at the end; the
    // outer remainder turns an aligned start's 2 MiB into 0.
    const std::size_t lead = (kHuge - reinterpret_cast<std::uintptr_t>(start) % kHuge) % kHuge;
    if (lead > 0) {
        (void)::munmap(start, lead);
    }
    (void)::munmap(start + lead + room, kHuge - lead);
    start += lead;
    (void)::madvise(start, room, MADV_HUGEPAGE);  // only advice: small pages serve too
    mapped = room;
    return start;
}

void unmapBuffer(char* data, std::size_t mapped) noexcept {
    if (data != nullptr) {
        (void)::munmap(data, mapped);
    }
}

void adviseHugePages(void* data, std::size_t size) noexcept {
    if (data == nullptr || size < 2 * kHuge) {
        return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Rounded inwards, so neighbouring memory is not advised: a block from 3 to 8.5 MiB gives 4 to
    // 8.
    const std::uintptr_t first = (start + kHuge - 1) & ~(std::uintptr_t{kHuge} - 1);
    const std::uintptr_t last = (start + size) & ~(std::uintptr_t{kHuge} - 1);
    if (last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

}  // namespace quillet
