#pragma once

#include <cstddef>

namespace quillet {

// Memory for big blocks (a transaction's copy of a file, a long value). On a
// virtual machine the first touch of each small page costs several
// microseconds: a value of ten megabytes pays for 2,560 of them each time it
// lands in fresh memory, where huge pages of 2 MiB pay for five.

// A mapped buffer of at least `size` bytes; one of 512 KiB or more is in
// whole huge pages from its first byte on. `mapped` gets its size. nullptr
// when the memory cannot be had.
[[nodiscard]] char* mapBuffer(std::size_t size, std::size_t& mapped) noexcept;
void unmapBuffer(char* data, std::size_t mapped) noexcept;

// Asks for huge pages for the whole 2 MiB stretches of a block of 4 MiB or
// more, before its first touch. Only advice: the system may serve small
// pages all the same.
void adviseHugePages(void* data, std::size_t size) noexcept;

}  // namespace quillet
