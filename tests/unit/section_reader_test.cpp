/*
 * Checks how a section is loaded from a file into a SectionStore, how a new one is made without
 * touching the file, and what failures leave behind. The fixture installs an in-memory file layer
 * and holds one store; its load helper writes the bytes, opens the section, takes its keys and
 * closes it again, so one table row leaves the next only a higher handle number. Opening gives a
 * positive handle, 0 when there is nothing to load, and -2 when the store cannot take the section
 * or memory runs out. The memory test stands apart and loads a file from a temporary directory.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "unit/support/alloc_failure.h"
#include "unit/support/memory_files.h"
#include "unit/support/store_view.h"
#include "unit/support/temp_dir.h"

namespace quillet {
namespace {

using namespace std::string_literals;
using test::FsOp;
using test::KeyState;
using test::keysOf;
using test::MemoryFiles;
using test::openHandles;
using Keys = std::vector<KeyState>;

class SectionReader : public testing::Test {
protected:
    MemoryFiles files;
    // Declared after files because it refers to it: members are destroyed in reverse order, so
    // files is still alive when the file layer is uninstalled.
    ScopedFileServices installed{files};
    SectionStore store;

    // Opens, checks that nothing stays open in the file layer, and gives
    // the loaded keys (nullopt when the section was not found).
    std::optional<Keys> load(const std::string& bytes, const std::string& section, std::size_t chunk = 0) {
        files.put("app.ini", bytes);
        files.setReadChunk(chunk);
        const int h = IniOpenSection(store, "app.ini", section);
        EXPECT_EQ(files.openDescriptors(), 0);
        EXPECT_GE(h, 0);
        // EXPECT_GE records a negative result but goes on, so this return also keeps such a result
        // away from the lookup below, whose pointer is used without a test for null.
        if (h <= 0) {
            return std::nullopt;
        }
        const IniSection* s = store.IniFindSection(static_cast<std::int16_t>(h));
        EXPECT_EQ(s->fileName, "app.ini");
        EXPECT_EQ(s->sectionName, section);
        EXPECT_EQ(s->isNew, 0);
        Keys keys = keysOf(store, static_cast<std::int16_t>(h));
        // The keys were taken before this, since closing releases them. Closing after each load is
        // also what lets HeaderMatching demand an empty list after its last row.
        store.IniCloseSection(static_cast<std::int16_t>(h));
        return keys;
    }
};

TEST_F(SectionReader, HeaderMatching) {
    const std::string longName(1000, 'n');
    struct Row {
        const char* title;
        std::string bytes;
        std::string wanted;
        std::optional<Keys> keys;  // nullopt: not found
    };
    const Keys kv{{"k", "v", 0}};
    // A name runs up to ']', or to the end of the line when there is none, and then the LF belongs
    // to it: "[Display\nk=v\n" is found as "Display\n" but not as "Display". Only ASCII letters
    // match in either case; blanks count on both sides.
    const Row rows[] = {
        {"exact", "[Display]\nk=v\n", "Display", kv},
        {"upper case", "[Display]\nk=v\n", "DISPLAY", kv},
        {"lower case", "[Display]\nk=v\n", "display", kv},
        {"leading blank in the wanted name", "[Display]\nk=v\n", " Display", std::nullopt},
        {"trailing blank in the wanted name", "[Display]\nk=v\n", "Display ", std::nullopt},
        {"prefix only", "[Display]\nk=v\n", "Displ", std::nullopt},
        {"text after ']'", "[Display] ; screen\nk=v\n", "Display", kv},
        {"blanks inside the brackets belong to the name", "[ Display ]\nk=v\n", " Display ", kv},
        {"blanks inside the brackets, wanted without", "[ Display ]\nk=v\n", "Display", std::nullopt},
        {"no ']' with LF: the LF is part of the name", "[Display\nk=v\n", "Display", std::nullopt},
        {"no ']' with LF, wanted with the LF", "[Display\nk=v\n", "Display\n", kv},
        {"no ']' as the last line without LF", "x=1\n[Display", "Display", Keys{}},
        {"leading blank is no header", " [Display]\nk=v\n", "Display", std::nullopt},
        {"CR LF header", "[Display]\r\nk=v\r\n", "Display", kv},
        {"byte-order mark before the first header", "\xEF\xBB\xBF[Display]\nk=v\n", "Display", kv},
        {"byte-order mark on a later line hides the header", "x\n\xEF\xBB\xBF[Display]\nk=v\n", "Display",
         std::nullopt},
        {"header after Ctrl-Z", "[A]\n\x1A[Display]\nk=v\n", "Display", std::nullopt},
        {"first of two headers of one name", "[Display]\nk=v\n[display]\nk=w\n", "DISPLAY", kv},
        {"a name of 1000 bytes", "[A]\n[" + longName + "]\nk=v\n", longName, kv},
        {"a part of a long name is not the name", "[" + longName + "]\nk=v\n", longName.substr(0, 126),
         std::nullopt},
        {"empty name", "[A]\n[]\nk=v\n", "", kv},
        {"empty name, no empty header", "[A]\nk=v\n[ ]\n", "", std::nullopt},
        {"non-ASCII letters compare exactly", "[\xC3\x84]\nk=v\n", "\xC3\xA4", std::nullopt},
    };
    for (const Row& row : rows) {
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(row.title) + ", reads of " + std::to_string(chunk));
            EXPECT_EQ(load(row.bytes, row.wanted, chunk), row.keys);
        }
    }
    // A section that was found has been closed by load, and one that was not found must not have
    // been linked at all.
    EXPECT_EQ(store.firstSection(), nullptr);
}

// The line is cut at its first '=', so "a = b = c" gives "a" and "b = c". Blanks are then trimmed
// from both ends of each part, while those inside, as in "dark  red", stay.
TEST_F(SectionReader, KeyLineSplitting) {
    struct Row {
        std::string line;
        // No value here means that the line has no '=' and the split must answer false; a line
        // with '=' splits even when the name or the value is empty.
        std::optional<std::pair<std::string, std::string>> split;
    };
    const Row rows[] = {
        {"  Colour   =   dark  red  ", {{"Colour", "dark  red"}}},
        {"Colour=", {{"Colour", ""}}},
        {"=red", {{"", "red"}}},
        {"a = b = c", {{"a", "b = c"}}},
        {"k=v\n", {{"k", "v"}}},
        {"\t\n\v\f\r k \t\n\v\f\r=\t\n\v\f\r v \t\n\v\f\r", {{"k", "v"}}},  // all six blanks
        {"\xA0k\xA0=\xA0v\xA0", {{"\xA0k\xA0", "\xA0v\xA0"}}},            // 0xA0 is not a blank
        {"\bk\x1C=\x85v\x1F", {{"\bk\x1C", "\x85v\x1F"}}},               // nor are other controls
        {"; k = v", {{"; k", "v"}}},  // the split itself knows no comments
        {"Colour", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Row& row : rows) {
        // Some lines hold control bytes, which PrintToString shows as escapes in a failure
        // message.
        SCOPED_TRACE(testing::PrintToString(row.line));
        std::string_view name;
        std::string_view value;
        const bool split = IniSplitKeyLine(row.line, name, value);
        // This must be an ASSERT: if the split succeeded where the row expects none, the code
        // below would read through an empty optional.
        ASSERT_EQ(split, row.split.has_value());
        if (split) {
            EXPECT_EQ(name, row.split->first);
            EXPECT_EQ(value, row.split->second);
        }
    }
}

TEST_F(SectionReader, SectionLoad) {
    // Long enough to need many reads' worth of text in one line. In the row with "[T]" behind it,
    // a reader that cut the line into pieces could take the tail for a header and lose m=1; the
    // expected value is the 300,000 letters followed by "[T]".
    const std::string big(300000, 'v');
    struct Row {
        const char* title;
        std::string bytes;
        Keys keys;  // of section S
    };
    const Row rows[] = {
        {"keys in file order, blanks trimmed", "[S]\n  Colour   =   dark  red  \nSize=10\n",
         {{"Colour", "dark  red", 0}, {"Size", "10", 0}}},
        {"empty value stored as none", "[S]\nColour=\n", {{"Colour", std::nullopt, 0}}},
        {"empty name", "[S]\n=red\n", {{"", "red", 0}}},
        {"'=' in the value", "[S]\na = b = c\n", {{"a", "b = c", 0}}},
        {"last line without LF", "[S]\nColour = red", {{"Colour", "red", 0}}},
        {"comment skipped, blank-led ';' is a key", "[S]\n; Colour = red\n ; Colour = red\n",
         {{"; Colour", "red", 0}}},
        {"line without '=' skipped", "[S]\nColour\nk=v\n", {{"k", "v", 0}}},
        {"'[' after a blank does not end the section", "[S]\n [x]\n [y] = 1\nk=v\n",
         {{"[y]", "1", 0}, {"k", "v", 0}}},
        {"the next header ends the section", "[S]\na=1\n[T]\nb=2\n", {{"a", "1", 0}}},
        {"lines before the first header belong to no section", "k=0\n[S]\nk=1\n", {{"k", "1", 0}}},
        {"repeated names are all kept", "[S]\nColour = red\nColour = blue\n",
         {{"Colour", "red", 0}, {"Colour", "blue", 0}}},
        {"CR LF and blank lines", "[S]\r\n\r\na = 1\r\n\r\nb = 2\r\n", {{"a", "1", 0}, {"b", "2", 0}}},
        {"a CR inside a value stays", "[S]\nk = a\rb\n", {{"k", "a\rb", 0}}},
        {"no keys", "[S]\n[T]\nk=v\n", {}},
        {"Ctrl-Z ends the section", "[S]\nk=1\x1Am=2\n", {{"k", "1", 0}}},
        {"a NUL ends the text of its line", "[S]\nk=a\0b\n\0m=1\nn=2\n"s, {{"k", "a", 0}, {"n", "2", 0}}},
        {"a 300 KB value loads whole", "[S]\nbig = " + big + "\r\nafter=1\n",
         {{"big", big, 0}, {"after", "1", 0}}},
        {"a long line that holds '[' later is one line", "[S]\nk = " + big + "[T]\nm=1\n",
         {{"k", big + "[T]", 0}, {"m", "1", 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // Wrapping the keys in an optional keeps two results apart: an empty list means that the
        // section was found without keys, while no list means that it was not found.
        EXPECT_EQ(load(row.bytes, "S"), std::optional<Keys>(row.keys));
    }
}

TEST_F(SectionReader, OpenGivesNothingForAnEmptyNameAMissingOrUnreadableFile) {
    files.put("app.ini", "[S]\nk=v\n");
    EXPECT_EQ(IniOpenSection(store, "", "S"), 0);
    // Checked before the other opens, because the counter covers every call made since the fixture
    // was set up.
    EXPECT_EQ(files.calls(FsOp::OpenRead), 0);  // the file system is not asked
    EXPECT_EQ(IniOpenSection(store, "missing.ini", "S"), 0);
    files.putUnreadable("locked.ini", "[S]\nk=v\n");
    EXPECT_EQ(IniOpenSection(store, "locked.ini", "S"), 0);
    files.putOther("dir.ini");
    EXPECT_EQ(IniOpenSection(store, "dir.ini", "S"), 0);
    EXPECT_EQ(store.firstSection(), nullptr);
    // None of the failed opens used up a handle: the first section to be opened would still get 1.
    EXPECT_EQ(store.nextHandle(), 1);
    EXPECT_EQ(files.openDescriptors(), 0);
}

TEST_F(SectionReader, ReadErrorKeepsNoPartOfTheSection) {
    // A section loaded in part would lose the unread keys' lines on its next
    // save: a read error gives no section at all.
    files.put("app.ini", "[S]\na=1\nb=2\nc=3\n");
    // With six bytes a read, a=1 and b=2 are complete after the second read, so the section
    // already has content when the third read fails and must be dropped with it.
    files.setReadChunk(6);
    files.failNth(FsOp::Read, 3);  // "[S]\na=" "1\nb=2\n" then the error
    SeekStatus why = SeekStatus::Found;
    EXPECT_EQ(IniOpenSection(store, "app.ini", "S", &why), 0);
    EXPECT_EQ(why, SeekStatus::Unreadable);
    EXPECT_EQ(store.firstSection(), nullptr);
    EXPECT_EQ(files.openDescriptors(), 0);
}

TEST_F(SectionReader, CreateSection) {
    const std::string bytes = "[A]\nk=v\n";
    files.put("app.ini", bytes);

    // The name is looked up without regard to letter case, so "a" finds [A]. The answer 0 means
    // that no section was made, and no handle is spent.
    EXPECT_EQ(IniCreateSection(store, "app.ini", "a"), 0);  // present: nothing made
    EXPECT_EQ(store.firstSection(), nullptr);
    EXPECT_EQ(store.nextHandle(), 1);

    struct Row {
        const char* file;
        const char* section;
    };
    // A section is made when the file exists without that name, when the file is missing, and even
    // when the file name is empty, a name for which IniOpenSection answers 0.
    const Row rows[] = {{"app.ini", "B"}, {"missing.ini", "A"}, {"", "A"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const int h = IniCreateSection(store, row.file, row.section);
        ASSERT_GT(h, 0);
        const IniSection* s = store.IniFindSection(static_cast<std::int16_t>(h));
        EXPECT_EQ(s->isNew, 1);
        EXPECT_EQ(s->fileName, row.file);
        EXPECT_EQ(s->sectionName, row.section);
        EXPECT_EQ(s->keys, nullptr);
    }
    // The handles start at 1 although a create was refused before the table ran.
    EXPECT_EQ(openHandles(store), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(files.contents("app.ini"), bytes);
    EXPECT_EQ(files.names(), (std::vector<std::string>{"app.ini"}));
    // Making a section changes only the store: the file keeps its bytes, missing.ini does not come
    // into being, and nothing was written on the way.
    EXPECT_EQ(files.calls(FsOp::Write) + files.calls(FsOp::CreateExclusive), 0);
    EXPECT_EQ(files.openDescriptors(), 0);
}

TEST_F(SectionReader, DamagedSectionListGivesMinusTwo) {
    files.put("app.ini", "[S]\nk=v\n");
    ASSERT_EQ(IniOpenSection(store, "app.ini", "S"), 1);
    IniSection* first = store.IniFindSection(1);
    // A wrong tag on the only section stops the store from linking another behind it. Opening and
    // creating both answer -2, which differs from the 0 for a section that was not found.
    first->tag = 0;
    EXPECT_EQ(IniOpenSection(store, "app.ini", "S"), -2);
    EXPECT_EQ(IniCreateSection(store, "app.ini", "T"), -2);
    EXPECT_EQ(files.openDescriptors(), 0);
    first->tag = INI_SECTION_TAG;
    EXPECT_EQ(openHandles(store), (std::vector<int>{1}));
    // The new handle is 2, so the two refused calls spent no number.
    EXPECT_EQ(IniOpenSection(store, "app.ini", "S"), 2);
}

// Memory runs out at every allocation of a load of ten keys in turn: the
// result is -2, no section stays open, and a failure after the section was
// made has used up its number.
TEST(SectionReaderMemory, LoadThatRunsOutOfMemoryLeavesNothingOpen) {
    // No in-memory file layer is installed in this test, so the load reads a file on disk.
    test::TempDir dir;
    std::string bytes = "[A]\nx=1\n[Section with a long name]\n";
    for (int i = 1; i <= 10; ++i) {
        bytes += "key number " + std::to_string(i) + " = a value long enough to need memory " +
                 std::to_string(i) + "\n";
    }
    const std::string path = dir.file("app.ini");
    test::writeFile(path, bytes);
    SectionStore store;
    int lastFailure = 0;
    // Holds how far the failed load moved the counter, 0 or 1, and not a handle.
    std::int16_t lastNextHandle = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // Ends the loop if a load keeps failing however late the allocation is that fails.
        ASSERT_LT(n, 10000);
        // Failures after the section was made move the counter, so the expected handle is taken
        // afresh in each round instead of being fixed at 1.
        const std::int16_t before = store.nextHandle();
        int result = 0;
        bool hit = false;
        {
            // The inner block ends the failure before the checks below, which need memory
            // themselves.
            test::AllocationFailure fail(n);
            result = IniOpenSection(store, path, "SECTION WITH A LONG NAME");
            hit = fail.hit();
        }
        // The load finished before its nth allocation, so every allocation it makes has failed
        // once in an earlier round. This round must succeed, with the number that the counter
        // showed before it.
        if (!hit) {
            EXPECT_EQ(result, before);
            EXPECT_EQ(keysOf(store, before).size(), 10u);
            break;
        }
        EXPECT_EQ(result, -2);
        EXPECT_EQ(store.firstSection(), nullptr);
        EXPECT_TRUE(store.nextHandle() == before || store.nextHandle() == before + 1);
        lastFailure = result;
        lastNextHandle = static_cast<std::int16_t>(store.nextHandle() - before);
        // One broken round is enough; going on would repeat the same message for each later
        // allocation.
        if (HasFailure()) {
            break;
        }
    }
    // The last allocation belongs to the tenth key: its failure came after
    // the section was made.
    EXPECT_EQ(lastFailure, -2);
    EXPECT_EQ(lastNextHandle, 1);
}

}  // namespace
}  // namespace quillet
