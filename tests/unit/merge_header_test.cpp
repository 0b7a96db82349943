// Which header line the merge writes into: the one that the reader finds,
// so that a save is read back. A NUL byte ends a line's judged text, so
// '[S', NUL, ']' names the section S for the reader; the merge must write
// there too, not append a second [S] that the reader never reaches.
#include <gtest/gtest.h>

#include <string>

#include "inifile/ini_file.h"
#include "unit/support/temp_dir.h"

namespace quillet {
namespace {

class MergeHeaderTest : public ::testing::Test {
protected:
    test::TempDir dir_;
};

TEST_F(MergeHeaderTest, WritesIntoTheHeaderTheReaderFinds) {
    using namespace std::string_literals;
    struct Row {
        const char* name;
        std::string before;
        std::string after;  // once k is set to 2
    };
    const Row rows[] = {
        {"NUL inside the brackets", "[S\0x]\r\nk=1\r\n[T]\r\n"s, "[S\0x]\r\nk=2\r\n[T]\r\n"s},
        {"NUL and no ']'", "[S\0x\r\nk=1\r\n"s, "[S\0x\r\nk=2\r\n"s},
        {"last line with a NUL, no line end", "a=1\r\n[S\0"s, "a=1\r\n[S\0\r\nk = 2\r\n"s},
        // Ending the line would rename it to "S" and a LF: the section is
        // appended instead, as before.
        {"last line without ']' or line end", "a=1\r\n[S"s, "a=1\r\n[S\r\n\r\n[S]\r\nk = 2\r\n"s},
        {"with ']' and no line end", "[S]"s, "[S]\nk = 2\n"s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir_.file("app.ini");
        test::writeFile(path, row.before);

        SectionStore store;
        int handle = IniOpenSection(store, path, "S");
        ASSERT_GT(handle, 0);
        const auto h = static_cast<std::int16_t>(handle);
        ASSERT_EQ(store.IniSetKey(h, "k", "2"), 0);
        ASSERT_EQ(IniSaveSection(store, h), 0);
        store.IniCloseSection(h);

        EXPECT_EQ(test::readFile(path), row.after);

        handle = IniOpenSection(store, path, "S");
        ASSERT_GT(handle, 0);
        std::string value;
        EXPECT_EQ(store.IniGetValue(static_cast<std::int16_t>(handle), "k", value), 0);
        EXPECT_EQ(value, "2");
        store.IniCloseSection(static_cast<std::int16_t>(handle));
    }
}

}  // namespace
}  // namespace quillet
