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
        // The second 'a' line has no entry left; the line after it must not
        // take the second 'b' ahead of the first, or a lookup of b would
        // give 4 although b was never changed.
        {"deleting one name leaves another's order",
         "[S]\r\na=0\r\na=1\r\nb=2\r\na=3\r\nb=4\r\n",
         {{"a", nullptr}, {"a", nullptr}},
         "[S]\r\na = 3\r\nb = 2\r\nb = 4\r\n"},
        // With one entry left, the second 'k' line is written as the next
        // key not yet written, whatever its name.
        {"a line without an entry takes the next key",
         "[S]\r\nk=1\r\nk=2\r\n",
         {{"k", nullptr}, {"n", "5"}},
         "[S]\r\nk = 2\r\nn = 5\r\n"},
        // A line of a name takes the next entry of that name first, so each
        // line keeps its name.
        {"the next entry of the same name first",
         "[S]\r\nk=1\r\nk=2\r\nx=0\r\nk=3\r\n",
         {{"k", nullptr}},
         "[S]\r\nk = 2\r\nk = 3\r\nx = 0\r\n"},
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
        store.IniCloseSection(h);
    }
}

}  // namespace
}  // namespace quillet
