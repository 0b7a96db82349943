// Key lines of a repeated name in the merge. Entries of one name must come
// back in their list order (a lookup finds the first), and a second save
// must write the merged file as it stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "unit/support/temp_dir.h"

namespace quillet {
namespace {

class MergeRepeatedNamesTest : public ::testing::Test {
protected:
    test::TempDir dir_;
};

TEST_F(MergeRepeatedNamesTest, EntriesOfOneNameKeepTheirOrder) {
    struct Change {
        const char* name;
        const char* value;  // nullptr: delete
    };
    struct Row {
        const char* name;
        std::string before;
        std::vector<Change> changes;
        std::string after;
    };
    const Row rows[] = {
        // Each entry stays on its own line: deleting entries drops only
        // their lines, and the lines of the other entries stay as they are.
        {"deleting one name leaves another's lines",
         "[S]\r\na=0\r\na=1\r\nb=2\r\na=3\r\nb=4\r\n",
         {{"a", nullptr}, {"a", nullptr}},
         "[S]\r\nb=2\r\na=3\r\nb=4\r\n"},
        {"a line without an entry goes, a new key is added",
         "[S]\r\nk=1\r\nk=2\r\n",
         {{"k", nullptr}, {"n", "5"}},
         "[S]\r\nk=2\r\nn = 5\r\n"},
        {"the first entry deleted",
         "[S]\r\nk=1\r\nk=2\r\nx=0\r\nk=3\r\n",
         {{"k", nullptr}},
         "[S]\r\nk=2\r\nx=0\r\nk=3\r\n"},
        {"the first entry changed, then the first deleted after a save",
         "[S]\nk=1\nk=2\nk=3\n",
         {{"k", "9"}},
         "[S]\nk=9\nk=2\nk=3\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir_.file("app.ini");
        test::writeFile(path, row.before);

        SectionStore store;
        const int handle = IniOpenSection(store, path, "S");
        ASSERT_GT(handle, 0);
        const auto h = static_cast<std::int16_t>(handle);
        for (const Change& change : row.changes) {
            ASSERT_EQ(store.IniSetKey(h, change.name,
                                      change.value ? std::optional<std::string_view>(change.value)
                                                   : std::nullopt),
                      0);
        }
        ASSERT_EQ(IniSaveSection(store, h), 0);
        EXPECT_EQ(test::readFile(path), row.after);
        ASSERT_EQ(IniSaveSection(store, h), 0);
        EXPECT_EQ(test::readFile(path), row.after) << "a second save changed the file";
        // After a save, the entries are tied to the lines they now stand on.
        ASSERT_EQ(store.IniSetKey(h, "k", std::nullopt), 0);
        std::string expected = row.after;
        const std::size_t line = expected.find("\nk=");
        if (line != std::string::npos) {
            expected.erase(line + 1, expected.find('\n', line + 1) - line);
        }
        ASSERT_EQ(IniSaveSection(store, h), 0);
        EXPECT_EQ(test::readFile(path), expected);
        store.IniCloseSection(h);
    }
}

}  // namespace
}  // namespace quillet
