/*
 * Checks IniListSections against files held in memory: a table pairs file bytes with the expected
 * count and names, and a second test makes a read fail halfway. A MemoryFiles object is installed
 * through ScopedFileServices before the calls, so the function reads the bytes given here. Table
 * rows run with two read sizes, because the names must not depend on where a read ends, and after
 * each of them no descriptor may still be open.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "unit/support/memory_files.h"

namespace quillet {
namespace {

using namespace std::string_literals;
using test::FsOp;
using test::MemoryFiles;
using Names = std::vector<std::string>;

TEST(SectionList, Scan) {
    const std::string longName(3000, 'n');
    // 200 names of 30 bytes: 6,200 bytes of names, far beyond any fixed list.
    std::string many;
    Names manyNames;
    for (int i = 0; i < 200; ++i) {
        std::string name = "host-" + std::to_string(1000 + i) + std::string(21, 'x');
        many += "[" + name + "]\r\nk=v\r\n";
        manyNames.push_back(name);
    }
    struct Row {
        const char* title;
        std::optional<std::string> bytes;  // nullopt: no such file
        int count;
        Names names;
    };
    const Row rows[] = {
        {"repeated names listed each time", "[A]\n[B]\n[A]\n", 3, {"A", "B", "A"}},
        {"no header", "k=v\n ; [x]\n [y]\n", 0, {}},
        {"missing file", std::nullopt, 0, {}},
        {"empty file", "", 0, {}},
        {"lines before the first header never count", "k=v\n[A]\n", 1, {"A"}},
        {"an empty name is listed and the list goes on", "[A]\n[]\n[B]\n", 3, {"A", "", "B"}},
        {"no ']' with LF keeps the LF", "[Colours\n[X]\n", 2, {"Colours\n", "X"}},
        {"no ']' on the last line without LF", "[X]\n[Colours", 2, {"X", "Colours"}},
        {"text after ']' ignored", "[A] ; note\n", 1, {"A"}},
        {"CR LF header", "[A]\r\n[B]\r\n", 2, {"A", "B"}},
        {"names kept as written", "[ Mixed Case ]\n", 1, {" Mixed Case "}},
        {"header after Ctrl-Z", "[A]\n\x1A[B]\n", 1, {"A"}},
        {"a NUL byte ends the name", "[a\0b]\n\0[c]\n[d]\n"s, 2, {"a", "d"}},
        {"a long header is listed whole", "[" + longName + "]\n[B]\n", 2, {longName, "B"}},
        {"byte-order mark before the first header", "\xEF\xBB\xBF[A]\n[B]\n", 2, {"A", "B"}},
        {"no limit on the names' total length", many, 200, manyNames},
    };
    for (const Row& row : rows) {
        // Reads of one byte split the byte-order mark, the CR LF pairs and the names themselves
        // across reads.
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(row.title) + ", reads of " + std::to_string(chunk));
            MemoryFiles files;
            ScopedFileServices installed(files);
            if (row.bytes) {
                files.put("app.ini", *row.bytes);
            }
            files.setReadChunk(chunk);
            // The vector starts with a stale entry, so the rows that expect no names pass only if
            // the call clears it, even for a missing file.
            Names names{"left over"};
            EXPECT_EQ(IniListSections("app.ini", names), row.count);
            EXPECT_EQ(names, row.names);
            EXPECT_EQ(files.openDescriptors(), 0);
        }
    }
}

// A read error in the middle of the file gives no list at all, never the
// names before it as if they were all.
TEST(SectionList, ReadErrorGivesNoList) {
    MemoryFiles files;
    ScopedFileServices installed(files);
    files.put("app.ini", "[A]\n[B]\n[C]\n");
    // The first read gives "[A]\n" whole and the second, which would give "[B]\n", fails. A is
    // known by then, yet the count must be 0.
    files.setReadChunk(4);
    files.failNth(FsOp::Read, 2);
    Names names;
    SeekStatus why = SeekStatus::Found;
    EXPECT_EQ(IniListSections("app.ini", names, &why), 0);
    EXPECT_EQ(why, SeekStatus::Unreadable);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(files.openDescriptors(), 0);

    files.putUnreadable("locked.ini", "[A]\n");
    EXPECT_EQ(IniListSections("locked.ini", names, &why), 0);
    EXPECT_EQ(why, SeekStatus::Unreadable);
    EXPECT_TRUE(names.empty());
    // Both failures answer 0 with an empty list; only the status tells a missing file from an
    // unreadable one.
    EXPECT_EQ(IniListSections("missing.ini", names, &why), 0);
    EXPECT_EQ(why, SeekStatus::Missing);
}

}  // namespace
}  // namespace quillet
