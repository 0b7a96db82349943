// Fuzz target: listing the section names of arbitrary bytes.
//
// Input: byte 0 the sizes of reads and blocks (configureReads), then the
// file's bytes.
//
// The list holds exactly the header names of the plain reading in
// text_oracle.h, in file order, however many and however long they are,
// empty names included; the count is their number; no descriptor stays
// open.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "fuzz_support.h"
#include "text_oracle.h"

using namespace quillet;
using namespace quillet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    MemoryFiles fs;
    watch(fs);
    configureReads(fs, data[0]);
    const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string path = "/mem/app.ini";
    fs.put(path, file);
    ScopedFileServices use(fs);

    std::vector<std::string> expected;
    for (const oracle::Line& line : oracle::linesOf(file)) {
        if (oracle::isHeader(line)) {
            expected.push_back(oracle::headerName(line));
        }
    }

    std::vector<std::string> names{"left over"};
    const int count = IniListSections(path, names);
    check(idle(fs), "the scan left a descriptor open");
    check(count == static_cast<int>(expected.size()), "the count differs from the names in the file");
    check(names == expected, "the list differs");
    return 0;
}
