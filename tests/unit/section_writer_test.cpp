/*
 * Checks byte for byte what a section held in the store becomes when it is merged into an ini
 * file, and that a failed merge leaves the target as it was. A typical test puts a file in place,
 * loads a section through openOrCreate, changes it with apply, then saves and compares. Faults are
 * armed between the edits and the save, so the load works and the save meets them. The earlier
 * tests use in-memory files that count calls, descriptors and locks; the memory test and the last
 * fixture work in a temporary directory.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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

// Edits run in list order and may name one key twice: {k, nullopt} and then {k, 2} deletes an
// entry and makes a new one.
struct Edit {
    std::string name;
    std::optional<std::string> value;  // nullopt deletes
};

// ASSERT_EQ leaves only this function, so a failed edit skips the edits after it while the calling
// test goes on.
void apply(SectionStore& store, std::int16_t h, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        // An unset view asks for deletion, while a string of length zero is still a value to set.
        // The view points into the Edit, which outlives the call.
        std::optional<std::string_view> value;
        if (e.value) {
            value = *e.value;
        }
        ASSERT_EQ(store.IniSetKey(h, e.name, value), 0) << e.name;
    }
}

// Opens the section, or makes it when the file lacks it, as IniOpen with
// the option create does.
std::int16_t openOrCreate(SectionStore& store, const std::string& file, const std::string& section) {
    // The result stays an int until it is checked: 0 means no such section, above 0 is a handle,
    // and a negative result skips the create and fails the check below.
    int h = IniOpenSection(store, file, section);
    if (h == 0) {
        h = IniCreateSection(store, file, section);
    }
    EXPECT_GT(h, 0);
    return static_cast<std::int16_t>(h);
}

// A flag left set by one merge would carry into the next, so the failure tests call this after the
// save. A section with no keys passes.
bool allWrittenFlagsClear(const SectionStore& store, std::int16_t h) {
    for (const KeyState& k : keysOf(store, h)) {
        if (k.written != 0) {
            return false;
        }
    }
    return true;
}

// Member order matters: the store is destroyed first, while the in-memory services are still
// installed, and files goes last because installed was built on it.
class SectionWriter : public testing::Test {
protected:
    MemoryFiles files;
    ScopedFileServices installed{files};
    SectionStore store;

    void expectNothingHeld() {
        EXPECT_EQ(files.openDescriptors(), 0);
        EXPECT_EQ(files.heldLocks(), 0);
    }
};

// Rows with short input run three times with different read sizes, so that no result may depend on
// where a read ends.
TEST_F(SectionWriter, MergeBytes) {
    const std::string longText(300000, 'x');
    struct Row {
        const char* title;
        std::optional<std::string> input;  // nullopt: no file
        std::string section;
        std::vector<Edit> edits;
        std::string output;
        std::optional<std::string> fileAtSave = std::nullopt;  // the file changed after the load
    };
    // Unchanged lines are copied, a changed line keeps its text up to the value, and new keys go
    // in as "name = value" ahead of the blank lines that end the section. Example of a file
    // changed since the load: the store holds k = 5 and z = 9, the file now has k = 1, k = 2 and z
    // = 8. The first k line takes 5, the second finds no entry left and goes, z takes 9. In new
    // rows, \x1A must not be followed by a hex digit, which would become part of the escape.
    const Row rows[] = {
        {"the merge example",
         "[A]\r\nx = 1\r\n\r\n[B]\r\nk = old\r\n; note\r\n\r\n[E]\r\ny = 2\r\n", "B",
         {{"k", "new"}, {"n", "5"}},
         "[A]\r\nx = 1\r\n\r\n[B]\r\nk = new\r\n; note\r\nn = 5\r\n\r\n[E]\r\ny = 2\r\n"},
        {"an untouched LF file is left as it is", "top\n[A]\nx=1\n\n[B]\nk = 1\n[C]\ny=2\n", "B", {},
         "top\n[A]\nx=1\n\n[B]\nk = 1\n[C]\ny=2\n"},
        {"a value set to the value it has changes nothing", "[B]\r\n  k=old  \r\n", "B", {{"k", "old"}},
         "[B]\r\n  k=old  \r\n"},
        {"new keys in a LF file end with LF", "[B]\nk=1\n", "B", {{"n", "2"}}, "[B]\nk=1\nn = 2\n"},
        {"new keys in a CR LF file end with CR LF", "[B]\r\nk=1\r\n", "B", {{"n", "2"}},
         "[B]\r\nk=1\r\nn = 2\r\n"},
        {"mixed line ends: copied lines keep their own, written lines take the first line's",
         "[A]\nx=1\r\n[B]\r\nk=1\r\nm=1\nz=0\r\n", "B", {{"k", "2"}, {"m", "2"}, {"n", "3"}},
         "[A]\nx=1\r\n[B]\r\nk=2\nm=2\nz=0\r\nn = 3\n"},
        {"mixed line ends, the first one CR LF", "[B]\r\nk=1\nm=2\n", "B", {{"n", "3"}},
         "[B]\r\nk=1\nm=2\nn = 3\r\n"},
        {"a lone CR is kept everywhere", "[A]\ra\rb\n[B]\n; c\rd\nk = v\rw\n[C]\rz\r", "B", {{"k", "x"}},
         "[A]\ra\rb\n[B]\n; c\rd\nk = x\n[C]\rz\r"},
        {"Ctrl-Z ends the input in the section", "[B]\nk = 1\n\x1A[C]\njunk\n", "B", {{"n", "2"}},
         "[B]\nk = 1\nn = 2\n"},
        {"a file with a Ctrl-Z loses it even when nothing changed", "[B]\nk = 1\n[C]\nx\x1Ay\n", "B", {},
         "[B]\nk = 1\n[C]\nx"},
        {"Ctrl-Z ends the input before the section", "[A]\n\x1A[B]\nk = 1\n", "B", {{"k", "2"}},
         "[A]\n\n[B]\nk = 2\n"},
        {"blank lines held back: new keys go before those that end the section",
         "[B]\nk = 1\n\n\n; c\n\n\n[C]\n", "B", {{"n", "2"}}, "[B]\nk = 1\n\n\n; c\nn = 2\n\n\n[C]\n"},
        {"blank lines at the end of the file stay after new keys", "[B]\nk = 1\n\n", "B", {{"n", "2"}},
         "[B]\nk = 1\nn = 2\n\n"},
        {"a removed key loses its line, the blank before it stays", "[B]\na = 1\n\nk = 2\nb = 3\n", "B",
         {{"k", std::nullopt}}, "[B]\na = 1\n\nb = 3\n"},
        {"two stored entries of one name keep their lines", "[B]\nk = 1\nx = 0\nk = 2\n", "B", {{"K", "10"}},
         "[B]\nk = 10\nx = 0\nk = 2\n"},
        {"deleting the first entry of a name drops only its line", "[B]\nk=1\nx=0\nk=2\nk=3\n", "B",
         {{"k", std::nullopt}}, "[B]\nx=0\nk=2\nk=3\n"},
        {"deleted and set again: the new entry takes the line, its layout kept", "[B]\nk=1\nx=0\n", "B",
         {{"k", std::nullopt}, {"k", "2"}}, "[B]\nk=2\nx=0\n"},
        {"a line another writer added meanwhile, set to the same value: nothing written", "[B]\nx=0\n", "B",
         {{"k", "5"}}, "[B]\nx=0\n k = 5\n", "[B]\nx=0\n k = 5\n"},
        {"a file changed since the read: the n-th line of a name takes the n-th entry", "[B]\nk = 1\nz = 9\n",
         "B", {{"k", "5"}}, "[B]\nk = 5\nz = 9\n", "[B]\nk = 1\nk = 2\nz = 8\n"},
        {"a second line with no entry left is dropped", "[B]\nk = 1\n", "B", {}, "[B]\nk = 1\n; end\n",
         "[B]\nk = 1\nk = 2\n; end\n"},
        {"a line of a key no longer held is dropped", "[B]\nk = 1\n", "B", {{"k", std::nullopt}},
         "[B]\n; end\n", "[B]\nk = 1\n; end\n"},
        {"missing section appended after a last line with LF", "[A]\nx=1\n", "B", {{"k", "v"}},
         "[A]\nx=1\n\n[B]\nk = v\n"},
        {"missing section appended after a last line without LF", "[A]\nx=1", "B", {{"k", "v"}},
         "[A]\nx=1\n\n[B]\nk = v\n"},
        {"missing section appended to a CR LF file", "[A]\r\nx=1", "B", {{"k", "v"}},
         "[A]\r\nx=1\r\n\r\n[B]\r\nk = v\r\n"},
        {"missing section after a file that ends with an empty line", "[A]\nx=1\n\n", "B", {{"k", "v"}},
         "[A]\nx=1\n\n[B]\nk = v\n"},
        {"missing section without keys", "[A]\n", "B", {}, "[A]\n\n[B]\n"},
        {"missing file created", std::nullopt, "B", {{"k", "v"}, {"e", ""}}, "[B]\nk = v\ne = \n"},
        {"empty file", "", "B", {{"k", "v"}}, "[B]\nk = v\n"},
        {"keys appended after a last section line without LF", "[B]\nk = 1\n; end", "B", {{"n", "2"}},
         "[B]\nk = 1\n; end\nn = 2\n"},
        {"keys appended after a header without LF", "[A]\n[B]", "B", {{"n", "2"}}, "[A]\n[B]\nn = 2\n"},
        {"a changed last line without LF stays without", "[B]\nk=1", "B", {{"k", "2"}}, "[B]\nk=2"},
        {"untouched key lines are kept byte for byte", "[B]\n\textension=mysqli\n  k=old  \n#====\nx = 1\n", "B",
         {{"x", "2"}}, "[B]\n\textension=mysqli\n  k=old  \n#====\nx = 2\n"},
        {"a changed key line keeps its layout up to the value", "[B]\n  k=old  \n  m =  1\n", "B",
         {{"k", "new"}, {"m", "2"}}, "[B]\n  k=new\n  m =  2\n"},
        {"an empty value in place and a new empty value", "[B]\nk=\nm = 1\n", "B", {{"m", ""}, {"e", ""}},
         "[B]\nk=\nm = \ne = \n"},
        {"the name keeps the spelling of its line", "[B]\nCOLOUR = red\n", "B", {{"colour", "blue"}},
         "[B]\nCOLOUR = blue\n"},
        {"header found in any case, text after ']' kept", "[b] ; note\nk=1\n", "B", {{"k", "2"}},
         "[b] ; note\nk=2\n"},
        {"only the first of two headers of the name is merged", "[B]\nk=1\n[B]\nk=2\n", "B", {{"k", "3"}},
         "[B]\nk=3\n[B]\nk=2\n"},
        {"lines without '=' and blank-led lines in the section stay",
         "[B]\nplain\n [x]\n   \n ; k = 1\n", "B", {{"; k", "2"}}, "[B]\nplain\n [x]\n   \n ; k = 2\n"},
        {"a key whose name begins with '[' or ';' keeps its leading blank, kept or added",
         "[B]\n  [x] = 1\n  ;c = 3\nk = 4\n", "B", {{"[x]", "1"}, {";c", "3"}, {"k", "4"}, {"[n]", "5"}},
         "[B]\n  [x] = 1\n  ;c = 3\nk = 4\n [n] = 5\n"},
        {"a byte-order mark is kept and the header behind it found", "\xEF\xBB\xBF[B]\nk = 1\n", "B",
         {{"k", "2"}}, "\xEF\xBB\xBF[B]\nk = 2\n"},
        {"a byte-order mark before other lines is kept", "\xEF\xBB\xBF; top\n[B]\nk = 1\n", "B", {{"n", "1"}},
         "\xEF\xBB\xBF; top\n[B]\nk = 1\nn = 1\n"},
        {"a long line outside the section is copied intact", "[A]\nv = " + longText + "\n[B]\nk = 1\n[C]\n" + longText,
         "B", {{"k", "2"}}, "[A]\nv = " + longText + "\n[B]\nk = 2\n[C]\n" + longText},
        {"a long key line in the section is one line", "[B]\nbig = " + longText + "[x]\nk = 1\n", "B",
         {{"k", "2"}}, "[B]\nbig = " + longText + "[x]\nk = 2\n"},
        {"a long comment in the section is copied", "[B]\n; " + longText + "\r\nk = 1\n", "B", {{"k", "3"}},
         "[B]\n; " + longText + "\r\nk = 3\n"},
    };
    for (const Row& row : rows) {
        const bool shortInput = !row.input || row.input->size() < 1000;
        // Sizes 1 and 7 make reads end in the middle of lines, and size 1 also splits CR LF pairs
        // and the byte-order mark. At size 1 a long row would need over 300000 reads.
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            if (chunk != 0 && !shortInput) {
                continue;
            }
            SCOPED_TRACE(std::string(row.title) + ", reads of " + std::to_string(chunk));
            MemoryFiles rowFiles;
            ScopedFileServices rowInstalled(rowFiles);
            SectionStore rowStore;
            if (row.input) {
                // 0640 differs from the 0644 expected of a created file, so the mode check below
                // can tell kept bits from default ones.
                rowFiles.put("app.ini", *row.input, 0640);
            }
            rowFiles.setReadChunk(chunk);
            const std::int16_t h = openOrCreate(rowStore, "app.ini", row.section);
            apply(rowStore, h, row.edits);
            if (row.fileAtSave) {
                // Plays another writer between load and save: the store still has the entries of
                // input plus the edits, while the merge reads these bytes. The mode is repeated so
                // that the check for 0640 holds.
                rowFiles.put("app.ini", *row.fileAtSave, 0640);
            }
            const std::vector<KeyState> keysBefore = keysOf(rowStore, h);
            const std::string before = rowFiles.contents("app.ini");
            EXPECT_EQ(IniSaveSection(rowStore, h), 0);
            EXPECT_EQ(rowFiles.contents("app.ini"), row.output);
            // A save that changes no byte makes no temporary file and
            // replaces nothing.
            const bool same = row.input && row.output == before;
            // The comparison is with the file just before the save, not with input: where another
            // writer had already added k = 5, before equals output and no call is expected. It
            // works both ways, so a row that changes bytes must go through a temporary file and a
            // rename.
            EXPECT_EQ(rowFiles.calls(FsOp::CreateExclusive) == 0, same);
            EXPECT_EQ(rowFiles.calls(FsOp::Rename) == 0, same);
            EXPECT_EQ(rowFiles.names(), (std::vector<std::string>{"app.ini"}));
            EXPECT_EQ(rowFiles.mode("app.ini"), row.input ? 0640u : 0644u);
            EXPECT_EQ(keysOf(rowStore, h), keysBefore);  // unchanged, all written flags 0
            EXPECT_EQ(rowFiles.openDescriptors(), 0);
            EXPECT_EQ(rowFiles.heldLocks(), 0);
        }
    }
}

// One loaded section is merged into three files in turn, so each merge has to leave the entries
// ready for the next. In other.ini k goes from 0 to 1, q is dropped because the store has no such
// entry, and n is added.
TEST_F(SectionWriter, SaveIntoAnotherFileAndAgain) {
    files.put("app.ini", "[A]\nx=1\n[B]\nk = 1\n");
    files.put("other.ini", "; other\n[B]\nk = 0\nq = 7\n[C]\nc=3\n");
    const std::int16_t h = openOrCreate(store, "app.ini", "B");
    apply(store, h, {{"n", "2"}});
    EXPECT_EQ(IniWriteSection(store, h, "other.ini"), 0);
    EXPECT_EQ(files.contents("other.ini"), "; other\n[B]\nk = 1\nn = 2\n[C]\nc=3\n");
    EXPECT_EQ(IniWriteSection(store, h, "new.ini"), 0);
    EXPECT_EQ(files.contents("new.ini"), "[B]\nk = 1\nn = 2\n");
    // The section keeps its own file.
    EXPECT_EQ(IniSaveSection(store, h), 0);
    EXPECT_EQ(files.contents("app.ini"), "[A]\nx=1\n[B]\nk = 1\nn = 2\n");
    EXPECT_EQ(files.names(), (std::vector<std::string>{"app.ini", "new.ini", "other.ini"}));
    EXPECT_EQ(IniSaveSection(store, 99), -1);
    EXPECT_EQ(IniWriteSection(store, 99, "app.ini"), -1);
    expectNothingHeld();
}

TEST_F(SectionWriter, FailuresLeaveTheTargetAsItWas) {
    const std::string original = "[A]\nx=1\n[B]\nk = old\n\n[C]\ny=2\n";
    struct Row {
        const char* title;
        std::function<void(MemoryFiles&)> arrange;
        std::string target = "app.ini";
    };
    const Row rows[] = {
        {"temporary file cannot be created", [](MemoryFiles& f) { f.failNth(FsOp::CreateExclusive, 1); }},
        {"first write fails", [](MemoryFiles& f) { f.failNth(FsOp::Write, 2); }},  // the 1st marks the lock file
        {"sync fails", [](MemoryFiles& f) { f.failNth(FsOp::Sync, 1); }},
        {"close fails", [](MemoryFiles& f) { f.failAlways(FsOp::Close); }},
        {"mode cannot be set", [](MemoryFiles& f) { f.failAlways(FsOp::SetMode); }},
        {"rename fails", [](MemoryFiles& f) { f.failNth(FsOp::Rename, 1); }},
        {"lock not obtained", [](MemoryFiles& f) { f.failNth(FsOp::Lock, 1); }},
        {"target exists but cannot be opened", [](MemoryFiles& f) { f.failNth(FsOp::OpenRead, 1); }},
        {"read error before the section", [](MemoryFiles& f) {
             // With reads of 3 bytes the 2nd covers bytes 3 to 5, and the [B] header starts at
             // byte 8.
             f.setReadChunk(3);
             f.failNth(FsOp::Read, 2);
         }},
        {"read error in the section", [](MemoryFiles& f) {
             // The 5th read starts at byte 12, the first byte of the line "k = old".
             f.setReadChunk(3);
             f.failNth(FsOp::Read, 5);
         }},
        {"read error after the section", [](MemoryFiles& f) {
             // The 9th read starts at byte 24, the line end of [C], when the lines of [B] have
             // already been read.
             f.setReadChunk(3);
             f.failNth(FsOp::Read, 9);
         }},
        {"unreadable target", [&](MemoryFiles& f) { f.putUnreadable("app.ini", original); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        MemoryFiles rowFiles;
        ScopedFileServices rowInstalled(rowFiles);
        SectionStore rowStore;
        rowFiles.put("app.ini", original, 0640);
        const std::int16_t h = openOrCreate(rowStore, "app.ini", "B");
        apply(rowStore, h, {{"k", "new"}, {"n", "5"}});
        // Armed only now, because the load above uses some of the same operations and has to
        // succeed.
        row.arrange(rowFiles);
        // Names and mode are read after arrange, since the last row replaces the file there and
        // may give it another mode.
        const std::vector<std::string> namesBefore = rowFiles.names();
        const mode_t modeBefore = rowFiles.mode(row.target);

        EXPECT_EQ(IniWriteSection(rowStore, h, row.target), -1);
        EXPECT_EQ(rowFiles.contents(row.target), original);
        EXPECT_EQ(rowFiles.mode(row.target), modeBefore);
        EXPECT_EQ(rowFiles.names(), namesBefore);  // no temporary file left
        EXPECT_TRUE(allWrittenFlagsClear(rowStore, h));
        // This has to reach 0 even in the row where every close reports failure.
        EXPECT_EQ(rowFiles.openDescriptors(), 0);
        EXPECT_EQ(rowFiles.heldLocks(), 0);
    }
}

// With no earlier file to fall back on, a failed save must leave nothing at all: neither a partly
// written target nor its temporary file.
TEST_F(SectionWriter, FailuresOfANewFileLeaveNoFile) {
    const std::function<void(MemoryFiles&)> failures[] = {
        [](MemoryFiles& f) { f.failNth(FsOp::CreateExclusive, 1); },
        [](MemoryFiles& f) { f.failNth(FsOp::Write, 2); },  // the 1st marks the lock file
        [](MemoryFiles& f) { f.failNth(FsOp::Sync, 1); },
        [](MemoryFiles& f) { f.failAlways(FsOp::Close); },
        [](MemoryFiles& f) { f.failNth(FsOp::Rename, 1); },
    };
    for (std::size_t i = 0; i < std::size(failures); ++i) {
        // The second name already ends in '$', as temporary names do (app.in$ for app.ini), so
        // here the target itself looks like a temporary file.
        for (const char* target : {"new.ini", "new.ini$"}) {
            SCOPED_TRACE(std::to_string(i) + " " + target);
            MemoryFiles rowFiles;
            ScopedFileServices rowInstalled(rowFiles);
            SectionStore rowStore;
            const std::int16_t h = openOrCreate(rowStore, target, "B");
            apply(rowStore, h, {{"k", "v"}});
            failures[i](rowFiles);
            const int result = IniSaveSection(rowStore, h);
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(rowFiles.names().empty());
            EXPECT_TRUE(allWrittenFlagsClear(rowStore, h));
            EXPECT_EQ(rowFiles.openDescriptors(), 0);
        }
    }
}

// The rename that ends a save must not put an ini file where something other than a regular file
// stands, so the entry has to survive under its name.
TEST_F(SectionWriter, TargetThatIsNotARegularFileIsLeftAlone) {
    files.put("app.ini", "[B]\nk=1\n");
    files.putOther("dir.ini");
    const std::int16_t h = openOrCreate(store, "app.ini", "B");
    EXPECT_EQ(IniWriteSection(store, h, "dir.ini"), -1);
    EXPECT_EQ(files.names(), (std::vector<std::string>{"app.ini", "dir.ini"}));
    EXPECT_EQ(IniWriteSection(store, h, ""), -1);
    expectNothingHeld();
}

// The damaged entry lies between a and c, so a merge can have handled a before it meets the
// damage, and still no half-merged file may remain.
TEST_F(SectionWriter, DamagedKeyListGivesMinusOneAndLeavesTheTarget) {
    const std::string original = "[B]\na = 1\nb = 2\n";
    files.put("app.ini", original);
    const std::int16_t h = openOrCreate(store, "app.ini", "B");
    apply(store, h, {{"c", "3"}});
    IniKey* b = store.IniFindKey(h, "b");
    b->tag = 0;
    EXPECT_EQ(IniSaveSection(store, h), -1);
    // The tag goes back so that the fixture's store is torn down with a whole key list.
    b->tag = INI_KEY_TAG;
    EXPECT_EQ(files.contents("app.ini"), original);
    EXPECT_EQ(files.names(), (std::vector<std::string>{"app.ini"}));
    expectNothingHeld();
}

// Memory runs out at every allocation of a merge in turn: each failure
// leaves the target as it was and no temporary file, and the written flags
// are all 0, so that the next merge is right.
TEST(SectionWriterMemory, MergeThatRunsOutOfMemory) {
    test::TempDir dir;
    const std::string path = dir.file("app.ini");
    // A line longer than the stream's block makes the reader grow its
    // buffer in the middle of the section.
    const std::string original =
        "[A]\nx=1\n[B]\nk = 1\nm = 2\n; " + std::string(300000, 'c') + "\nk = 3\n[C]\ny=2\n";
    test::writeFile(path, original);
    SectionStore store;
    const std::int16_t h = openOrCreate(store, path, "B");
    apply(store, h, {{"m", "20"}, {"n", "5"}});
    const std::string merged =
        "[A]\nx=1\n[B]\nk = 1\nm = 20\n; " + std::string(300000, 'c') + "\nk = 3\nn = 5\n[C]\ny=2\n";
    int failures = 0;
    // Nothing is reloaded between rounds: a failed save leaves file and store as they were, so the
    // next round starts from the same state. Once n exceeds the number of allocations in a save,
    // nothing is hit and the save goes through.
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_LT(n, 10000);
        int result = 0;
        bool hit = false;
        {
            // The inner block ends the forced failure before the checks below, which allocate
            // memory themselves; hit is read while the object still exists.
            test::AllocationFailure fail(n);
            result = IniSaveSection(store, h);
            hit = fail.hit();
        }
        EXPECT_TRUE(allWrittenFlagsClear(store, h));
        EXPECT_FALSE(::access(dir.file("app.in$").c_str(), F_OK) == 0);
        if (!hit) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(test::readFile(path), merged);
            break;
        }
        ++failures;
        EXPECT_EQ(result, -1);
        EXPECT_EQ(test::readFile(path), original);
        if (testing::Test::HasFailure()) {
            break;
        }
    }
    // Guards against a pass that tested nothing: if no allocation were caught, the loop would end
    // in round 1 with 0 failures.
    EXPECT_GT(failures, 2);
}

// ------------------------------------------------- on the real file system

class SectionWriterRealFiles : public testing::Test {
protected:
    test::TempDir dir;
    SectionStore store;
    const std::string original = "[A]\nx=1\n[B]\nk = 1\n";
    const std::string merged = "[A]\nx=1\n[B]\nk = 2\n";

    // The edit from 1 to 2 is what makes the save write: without a change it would replace
    // nothing, and the checks on links, modes and temporary names would prove little.
    std::int16_t openAndChange(const std::string& path) {
        const std::int16_t h = openOrCreate(store, path, "B");
        apply(store, h, {{"k", "2"}});
        return h;
    }
    // lstat looks at the link itself, where stat would follow it and report the file behind.
    static bool isLink(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    static mode_t modeOf(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
};

// A rename onto the link's own name would turn it into a regular file, so the save has to work on
// the file it leads to.
TEST_F(SectionWriterRealFiles, SymlinkedTargetStaysALink) {
    for (const bool absolute : {false, true}) {
        SCOPED_TRACE(absolute ? "absolute link" : "relative link");
        const std::string real = dir.file("real.ini");
        const std::string link = dir.file("link.ini");
        test::writeFile(real, original);
        ::unlink(link.c_str());
        // A relative link is resolved from the directory that holds it, not from the working
        // directory, so plain real.ini finds its neighbour.
        ASSERT_EQ(::symlink(absolute ? real.c_str() : "real.ini", link.c_str()), 0);
        const std::int16_t h = openAndChange(link);
        EXPECT_EQ(IniSaveSection(store, h), 0);
        EXPECT_TRUE(isLink(link));
        EXPECT_EQ(test::readFile(real), merged);
        EXPECT_NE(::access(dir.file("real.in$").c_str(), F_OK), 0);
        EXPECT_NE(::access(dir.file("link.in$").c_str(), F_OK), 0);
        store.IniCloseSection(h);
    }
}

// Opening the temporary name through the link would put merged text into victim. The save has to
// refuse the name instead and leave the link in place.
TEST_F(SectionWriterRealFiles, SymlinkAtTheTemporaryNameFails) {
    const std::string path = dir.file("app.ini");
    const std::string victim = dir.file("victim");
    test::writeFile(path, original);
    test::writeFile(victim, "victim\n");
    ASSERT_EQ(::symlink(victim.c_str(), dir.file("app.in$").c_str()), 0);
    const std::int16_t h = openAndChange(path);
    EXPECT_EQ(IniSaveSection(store, h), -1);
    EXPECT_EQ(test::readFile(victim), "victim\n");
    EXPECT_EQ(test::readFile(path), original);
    EXPECT_TRUE(isLink(dir.file("app.in$")));
}

TEST_F(SectionWriterRealFiles, LeftoverTemporaryFile) {
    // Under the writers' lock a file at the temporary name can only be left
    // by a killed save: it is replaced whatever its bits. Anything but a
    // regular file there fails the save and stays.
    const std::string path = dir.file("app.ini");
    const std::string temp = dir.file("app.in$");
    // Bits of 0444 and 0000 keep an ordinary user from opening the leftover for writing, but
    // removing a file depends on the directory's bits, so all three can be replaced.
    for (const mode_t mode : {mode_t{0644}, mode_t{0444}, mode_t{0000}}) {
        // The trace shows the mode in decimal: 0644 appears as 420, 0444 as 292.
        SCOPED_TRACE(mode);
        test::writeFile(path, original);
        test::writeFile(temp, "leftover\n");
        ASSERT_EQ(::chmod(temp.c_str(), mode), 0);
        const std::int16_t h = openAndChange(path);
        EXPECT_EQ(IniSaveSection(store, h), 0);
        EXPECT_EQ(test::readFile(path), merged);
        EXPECT_NE(::access(temp.c_str(), F_OK), 0);
        store.IniCloseSection(h);
    }
    const std::function<int(const char*)> others[] = {
        [](const char* name) { return ::mkdir(name, 0755); },
        [](const char* name) { return ::mkfifo(name, 0644); },
    };
    for (const auto& make : others) {
        test::writeFile(path, original);
        ASSERT_EQ(make(temp.c_str()), 0);
        const std::int16_t h = openAndChange(path);
        FileError why;
        EXPECT_EQ(IniSaveSection(store, h, nullptr, &why), -1);
        EXPECT_EQ(why.failure, FileFailure::InTheWay);
        EXPECT_EQ(why.obstacle, Obstacle::NotRegular);
        ASSERT_TRUE(why.path);
        EXPECT_EQ(*why.path, temp);
        EXPECT_EQ(test::readFile(path), original);
        EXPECT_EQ(::access(temp.c_str(), F_OK), 0);
        // remove takes away an empty directory as well as a FIFO. If the name stayed in use, the
        // next round could not make its own obstacle there.
        ASSERT_EQ(::remove(temp.c_str()), 0);
        store.IniCloseSection(h);
    }
}

// The merged text arrives in a new file that takes the old one's place, so the bits have to be
// carried over. A target of 0444 can be saved too, since a rename needs write permission on the
// directory and not on the file.
TEST_F(SectionWriterRealFiles, PermissionBitsAreKept) {
    for (const mode_t mode : {mode_t{0640}, mode_t{0444}, mode_t{0600}, mode_t{0664}}) {
        SCOPED_TRACE(mode);
        const std::string path = dir.file("app.ini");
        ::unlink(path.c_str());
        // The old file is unlinked first because after the 0444 round an ordinary user could not
        // open it for writing.
        test::writeFile(path, original);
        // chmod sets the exact bits, as those given at creation pass through the umask: with 022,
        // 0664 would come out as 0644.
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        const std::int16_t h = openAndChange(path);
        EXPECT_EQ(IniSaveSection(store, h), 0);
        EXPECT_EQ(test::readFile(path), merged);
        EXPECT_EQ(modeOf(path), mode);
        store.IniCloseSection(h);
    }
}

}  // namespace
}  // namespace quillet
