// What the fuzz targets share: how a broken property stops the run, and the
// in-memory file services of the unit tests (unit/support/memory_files.h),
// watched so that every misuse of a descriptor or of the writers' lock, and
// any wait for the lock (no other writer exists), stops the run too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "unit/support/memory_files.h"

namespace quillet::fuzz {

using test::MemoryFiles;

// Reports a broken property, with the failure context when one was set,
// and aborts, which libFuzzer records as a crash.
[[noreturn]] void fail(const char* what);
// Text printed along with a broken property: what the target worked on.
void setFailureContext(std::string text);
// Bytes made readable: printable ASCII as it is, everything else as \xNN.
[[nodiscard]] std::string escaped(std::string_view bytes);
inline void check(bool ok, const char* what) {
    if (!ok) {
        fail(what);
    }
}

// Makes every misuse of `fs` and every wait for the lock a broken property.
void watch(MemoryFiles& fs);
// Sets the text layer's block size and the size of each read from one
// byte of fuzz input: bits 0-3 the read size (0: as many bytes as asked),
// bits 4-6 the block size (8 << n bytes; 7: 4 KB), so that
// lines longer than a block and every split between reads are reached.
void configureReads(MemoryFiles& fs, unsigned char byte);
// No descriptor open and no lock held: what every operation of the file
// layer must leave behind.
[[nodiscard]] inline bool idle(const MemoryFiles& fs) { return fs.openDescriptors() == 0 && fs.heldLocks() == 0; }

}  // namespace quillet::fuzz
