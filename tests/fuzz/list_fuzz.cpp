// Fuzz target: listing the section names of arbitrary bytes into a buffer
// of any size.
//
// Input: bytes 0 and 1 the buffer size (little-endian), byte 2 the sizes of
// reads and blocks (configureReads), then the file's bytes.
//
// The list never takes more than the buffer (the buffer is a heap block of
// exactly that size, so AddressSanitizer sees any byte beyond it), and it
// holds exactly the header names of the plain reading in text_oracle.h that
// fit by the room rule (a name of length n is added while n + 2 bytes are
// free), each followed by a NUL, then the final NUL; the count is the
// number of names listed, or -2 when one did not fit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "inifile/ini_file.h"
#include "memory_file_services.h"
#include "text_oracle.h"

using namespace quillet;
using namespace quillet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const auto bufferSize = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
    MemoryFileServices fs;
    configureReads(fs, data[2]);
    const std::string file(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::string path = "/mem/app.ini";
    fs.put(path, file);
    ScopedFileServices use(fs);

    // What the list must hold.
    std::string expected;
    int expectedCount = 0;
    std::size_t room = bufferSize;
    for (const oracle::Line& line : oracle::linesOf(file)) {
        if (!oracle::isHeader(line)) {
            continue;
        }
        std::string name = oracle::headerName(line);
        if (name.size() + 2 > room) {
            expectedCount = -2;
            break;
        }
        expected += name;
        expected += '\0';
        room -= name.size() + 1;
        ++expectedCount;
    }
    expected += '\0';

    const std::size_t allocated = bufferSize == 0 ? 1 : bufferSize;
    std::unique_ptr<char[]> buffer(new char[allocated]);
    std::memset(buffer.get(), 0x55, allocated);
    const int count = IniListSections(path, buffer.get(), bufferSize);
    check(fs.idle(), "the scan left a descriptor open");
    if (bufferSize == 0) {
        // Not even the final empty string fits: nothing may be written.
        check(count == -2, "a buffer of size 0 not refused");
        check(static_cast<unsigned char>(buffer[0]) == 0x55, "a buffer of size 0 written to");
        return 0;
    }
    check(count == expectedCount, "the count differs from the names in the file");
    check(expected.size() <= bufferSize, "the room rule lets the list outgrow the buffer");
    check(std::memcmp(buffer.get(), expected.data(), expected.size()) == 0, "the list differs");
    static const std::string untouched(65536, '\x55');
    check(std::memcmp(buffer.get() + expected.size(), untouched.data(), bufferSize - expected.size()) == 0,
          "a byte written behind the list");
    return 0;
}
