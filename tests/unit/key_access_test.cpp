/*
 * Checks that changing or reading one key by name, with IniWriteKey and IniReadKey, does what
 * opening the whole section into a SectionStore, using it there and saving it would do. The longer
 * path serves as the reference: each case runs both ways on equal in-memory files, and everything
 * observable is compared, from the answer and the error to the bytes and the files left over. A
 * table of small fixtures is crossed with a table of operations, and further tests add very long
 * lines, failing file calls and unreadable files. Comparing alone would miss a mistake the two
 * paths share, so the last test states the expected bytes outright. Files have to be installed
 * with ScopedFileServices before either path runs, and a changed text block size is process-wide
 * state that each test sets back to 0.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inifile/key_access.h"
#include "unit/support/memory_files.h"

namespace quillet {
namespace {

using namespace std::string_literals;
using test::FsOp;
using test::MemoryFiles;

// Nothing of this name is needed on disk: the path is looked up in whichever MemoryFiles is
// installed at the time.
const std::string kPath = "/mem/app.ini";

// What a by-name change leaves behind: its answer, the failure, and every
// file (the file itself, no temporary file, no lock file).
struct Outcome {
    int result = 0;
    // What the first look for the section said. It stays Missing when a set then makes the
    // section, so the streaming path has to report Missing there too.
    SeekStatus found = SeekStatus::Missing;
    int openError = 0;
    FileFailure failure = FileFailure::None;
    int error = 0;
    // Taken after the lock is released, so a temporary file or lock file left behind shows up as
    // an extra name and breaks the comparison.
    std::vector<std::string> names;
    std::string bytes;
    // With renames, tells a change that wrote the file again with the same bytes from one that
    // wrote nothing; the bytes alone could not.
    int creates = 0;
    int renames = 0;

    // A field added to Outcome has to be added here and to the printing below, or a difference in
    // it passes unnoticed.
    bool operator==(const Outcome& o) const {
        return result == o.result && found == o.found && openError == o.openError && failure == o.failure &&
               error == o.error && names == o.names && bytes == o.bytes && creates == o.creates &&
               renames == o.renames;
    }
};

// Lets a failed EXPECT_EQ print both outcomes in readable form; the enums appear as their numbers.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << "result " << o.result << ", found " << static_cast<int>(o.found) << ", openError " << o.openError
       << ", failure " << static_cast<int>(o.failure) << ", error " << o.error << ", creates " << o.creates
       << ", renames " << o.renames << ", names";
    for (const std::string& n : o.names) {
        os << ' ' << n;
    }
    // Line ends, NUL and Ctrl-Z are spelled out because the cases often differ in just these
    // bytes, which a terminal would hide or act on. Other bytes, a byte order mark among them, go
    // through as they are.
    std::string shown;
    for (char c : o.bytes) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\0') {
            shown += "\\0";
        } else if (c == '\x1A') {
            shown += "^Z";
        } else {
            shown += c;
        }
    }
    return os << ", bytes \"" << shown << '"';
}

using Change = std::optional<std::string>;  // nullopt deletes

// The path a by-name IniSet or IniDel took before: open the section into a
// store of its own (or make it, for a set), change the first key of the
// name, save with the merge, under the writers' lock.
Outcome changeByLoading(MemoryFiles& files, const std::string& section, const std::string& key,
                        const Change& value) {
    Outcome out;
    FileError why;
    WriteLock lock = WriteLock::acquire(kPath, &why);
    EXPECT_TRUE(lock.held());
    // The counts of MemoryFiles run on from call to call, so the outcome holds differences. They
    // start once the lock is had, which keeps calls made by the acquire out of them.
    const int writesBefore = files.calls(FsOp::CreateExclusive);
    const int renamesBefore = files.calls(FsOp::Rename);
    SectionStore store;
    int handle = IniOpenSection(store, kPath, section, &out.found, &out.openError);
    // A missing section is no failure: a set makes it and goes on to the key below, while a delete
    // has nothing to do and answers 0 without a save.
    if (handle == 0 && out.found == SeekStatus::Missing) {
        handle = value ? IniCreateSection(store, kPath, section) : 0;
        out.result = 0;
    }
    if (handle == 0 && out.found == SeekStatus::Unreadable) {
        // IniOpenSection reports through a status and an error number, not through a FileError, so
        // the failure is put together here in the form in which IniWriteKey is expected to give
        // it.
        why = FileError{FileFailure::Unreadable, out.openError};
        out.result = -1;
    }
    if (handle > 0) {
        const auto h = static_cast<std::int16_t>(handle);
        // The answer has to be 0 for a delete of an absent key as well, as in "delete missing
        // key"; the save after it then decides whether anything is written.
        EXPECT_EQ(store.IniSetKey(h, key, value ? std::optional<std::string_view>(*value) : std::nullopt), 0);
        // The save is handed the lock already held here, so that the look at the section and the
        // write fall under one and the same lock.
        out.result = IniSaveSection(store, h, &lock, &why);
        store.IniCloseSection(h);
    }
    lock.release();
    out.failure = why.failure;
    out.error = why.error;
    out.creates = files.calls(FsOp::CreateExclusive) - writesBefore;
    out.renames = files.calls(FsOp::Rename) - renamesBefore;
    out.names = files.names();
    out.bytes = files.contents(kPath);
    return out;
}

// The same change in one call. IniWriteKey fills in the status, the open error and the failure
// itself, so none of the cases that changeByLoading tells apart appear here. Locking, counting and
// the order of the last steps must stay the same in both helpers, or the outcomes would differ for
// reasons that lie in the test.
Outcome changeByStreaming(MemoryFiles& files, const std::string& section, const std::string& key,
                          const Change& value) {
    Outcome out;
    FileError why;
    WriteLock lock = WriteLock::acquire(kPath, &why);
    EXPECT_TRUE(lock.held());
    const int writesBefore = files.calls(FsOp::CreateExclusive);
    const int renamesBefore = files.calls(FsOp::Rename);
    out.result = IniWriteKey(kPath, section, key, value ? std::optional<std::string_view>(*value) : std::nullopt,
                             &lock, &out.found, &out.openError, &why);
    lock.release();
    out.failure = why.failure;
    out.error = why.error;
    out.creates = files.calls(FsOp::CreateExclusive) - writesBefore;
    out.renames = files.calls(FsOp::Rename) - renamesBefore;
    out.names = files.names();
    out.bytes = files.contents(kPath);
    return out;
}

// Small files that reach every rule of the merge.
const std::vector<std::pair<const char*, std::optional<std::string>>> kFixtures = {
    {"no file", std::nullopt},
    {"empty file", ""s},
    {"one section", "[s]\nk=1\nother = 2\n"s},
    {"crlf", "; top\r\n[s]\r\nk = 1\r\n\r\n[t]\r\nk=9\r\n"s},
    {"first line lf, later crlf", "[x]\n[s]\r\nk=1\r\n"s},
    {"no final line end", "[s]\nk=1\nlast=2"s},
    {"key is the last line without end", "[s]\nother=2\nk=1"s},
    {"blank lines end the section", "[s]\nk=1\n\n\r\n\n[t]\nu=1\n"s},
    {"blank lines at the file's end", "[s]\n; c\nk=1\n\n\n"s},
    {"only blank lines", "[s]\n\n\n"s},
    {"header only", "[s]"s},
    {"header only with end", "[s]\r\n"s},
    {"header without ] at the end", "[a]\nx=1\n\n[s"s},
    {"header without ] with end", "[s\nk=1\n"s},
    {"repeated keys", "[s]\nk=1\nK=2\nk=3\n"s},
    {"duplicate headers", "[s]\nk=1\n[t]\n[S]\nk=2\nnew=3\n"s},
    {"nul bytes", "[s]\nk\0=1\nk=2\0tail\nz=\0\n"s},
    {"ctrl-z", "[s]\nk=1\n\x1A[t]\nk=2\n"s},
    {"ctrl-z in another section", "[t]\nk=2\n[s]\nk=1\n\x1A junk"s},
    {"bom", "\xEF\xBB\xBF[s]\r\nk=1\r\n"s},
    {"bom only", "\xEF\xBB\xBF"s},
    {"lone cr", "[s]\rk=1\n[s]\nk=1\r2\n"s},
    {"bracket and semicolon keys", "[s]\n [k=1\n ;k=2\nk=3\n"s},
    {"empty values", "[s]\nk=\nk2 =   \nk3=  x  \n"s},
    {"other lines", "[s]\nno equals\n; comment\nk=1\nmore text\n\n"s},
    {"section elsewhere", "; c\n\n[a]\nk=1\n"s},
    {"ends with empty line", "[a]\nk=1\n\n"s},
    {"ends with crlf empty line", "[a]\r\nk=1\r\n\r\n"s},
    {"no line end at all", "[a]"s},
    {"section later with keys after", "[a]\n[s]\nb=2\n\n; tail\n\n[c]\n"s},
};

// One change to try on every fixture. The label goes into the trace of a failure; a value of
// nullopt deletes, while an empty string sets the key to nothing.
struct Operation {
    const char* label;
    std::string section;
    std::string key;
    Change value;
};

// The operation through the loading path on `before` and through the
// streaming one on `after`, each with its own files installed.
std::pair<Outcome, Outcome> changeBothWays(MemoryFiles& before, MemoryFiles& after, const Operation& op) {
    std::pair<Outcome, Outcome> outcomes;
    {
        // Each install ends with its block, so the two paths never see each other's files. The
        // calls under test take no file services as an argument; the MemoryFiles passed along
        // serves for the counts and the final contents.
        ScopedFileServices installed(before);
        outcomes.first = changeByLoading(before, op.section, op.key, op.value);
    }
    {
        ScopedFileServices installed(after);
        outcomes.second = changeByStreaming(after, op.section, op.key, op.value);
    }
    return outcomes;
}

// Chosen to meet the fixtures in different ways: "S" and "K" differ from them in case only, "1" is
// often the value already there, and names starting with [ or ; could be taken for a header or a
// comment once written. The section "s\n" is meant for headers that lack their closing bracket.
const std::vector<Operation> kOperations = {
    {"set k", "s", "k", "new"s},
    {"set K to its value", "S", "K", "1"s},
    {"set k empty", "s", "k", ""s},
    {"set new key", "s", "fresh", "v"s},
    {"set new [key", "s", "[b", "v"s},
    {"set new ;key", "s", ";c", "v w"s},
    {"set [k", "s", "[k", "x"s},
    {"set value with blanks", "s", "k", " spaced "s},
    {"set in missing section", "n", "k", "1"s},
    {"set in s without ]", "s\n", "k", "2"s},
    {"delete k", "s", "k", std::nullopt},
    {"delete missing key", "s", "none", std::nullopt},
    {"delete in missing section", "n", "k", std::nullopt},
    {"delete k2", "s", "k2", std::nullopt},
    {"set z", "s", "z", "y"s},
};

TEST(KeyAccess, ChangesGiveTheBytesOfTheLoadingPath) {
    // Every case runs with block size 0, the setting the tests return to, and again with 8 so that
    // small fixtures cross block borders. "[s]\nk=1\nother = 2\n" has 18 bytes: cut every 8, it
    // parts into "[s]\nk=1\n", "other = " and "2\n", with a value separated from its equals sign.
    for (std::size_t block : {std::size_t{0}, std::size_t{8}}) {
        setTextBlockSizeForTest(block);
        for (const auto& [fixture, bytes] : kFixtures) {
            for (const Operation& op : kOperations) {
                SCOPED_TRACE(std::string(fixture) + " / " + op.label + " / block " + std::to_string(block));
                MemoryFiles before;
                MemoryFiles after;
                for (MemoryFiles* files : {&before, &after}) {
                    // Without bytes the file does not exist at all, which is a different case from
                    // the empty file.
                    if (bytes) {
                        files->put(kPath, *bytes);
                    }
                    // Reads of 3 bytes do not divide a block of 8 evenly, so a block cannot be
                    // filled by a single read.
                    files->setReadChunk(block == 0 ? 0 : 3);
                }
                const auto [loading, streaming] = changeBothWays(before, after, op);
                EXPECT_EQ(streaming, loading);
                // Checked for every operation, also those that find nothing to change and return
                // early.
                EXPECT_EQ(after.openDescriptors(), 0);
            }
        }
    }
    setTextBlockSizeForTest(0);
}

// A by-name read of `key` gives what opening the section and asking for the
// key gives: its answer, its value, and why the section was not had.
void expectReadAsLoaded(MemoryFiles& files, const std::string& section, const std::string& key) {
    ScopedFileServices installed(files);
    SectionStore store;
    // Both calls start from the same values, Found and -1, so an output that just one of them
    // fills in shows as a difference.
    SeekStatus openedWhy = SeekStatus::Found;
    int openedError = -1;
    const int handle = IniOpenSection(store, kPath, section, &openedWhy, &openedError);
    std::string loaded;
    int loadedResult = 0;
    if (handle > 0) {
        // IniGetValue answers 0 for success, IniReadKey 1 for a value found and 0 for none; the
        // first is turned into the second here. A section that was not had leaves 0.
        loadedResult = store.IniGetValue(static_cast<std::int16_t>(handle), key, loaded) == 0 ? 1 : 0;
        store.IniCloseSection(static_cast<std::int16_t>(handle));
    }
    // Filled beforehand so that a read which finds no section must empty the string: loaded is
    // still empty then, and "stale" left in place would fail the size check.
    std::string streamed = "stale";
    SeekStatus why = SeekStatus::Found;
    int error = -1;
    const int result = IniReadKey(kPath, section, key, streamed, &why, &error);
    EXPECT_EQ(result, loadedResult);
    EXPECT_EQ(streamed.size(), loaded.size());
    // Compared as a plain condition, so a mismatch does not print the values, which reach hundreds
    // of KiB in the long-line test; the sizes above give the first hint.
    EXPECT_TRUE(streamed == loaded);
    EXPECT_EQ(why, openedWhy);
    // Ties the status to the handle as well, since two paths that agreed on a wrong status would
    // pass the line before.
    EXPECT_EQ(why == SeekStatus::Found, handle > 0);
    EXPECT_EQ(error, openedError);
    EXPECT_EQ(files.openDescriptors(), 0);
}

// Reads give what opening the section and asking for the key gives.
TEST(KeyAccess, ReadsGiveTheAnswersOfTheLoadingPath) {
    // Many of these are absent from a given fixture, and that is intended: "not there" has to be
    // answered alike too.
    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"s", "k"}, {"S", "K"}, {"s", "k2"}, {"s", "k3"}, {"s", "z"}, {"s", "[k"},
        {"s", "none"}, {"n", "k"}, {"s\n", "k"}, {"a", "k"}, {"s", "last"}, {"s", "other"},
    };
    for (std::size_t block : {std::size_t{0}, std::size_t{8}}) {
        setTextBlockSizeForTest(block);
        for (const auto& [fixture, bytes] : kFixtures) {
            for (const auto& [section, key] : wanted) {
                SCOPED_TRACE(std::string(fixture) + " / " + section + " / " + key);
                MemoryFiles files;
                if (bytes) {
                    files.put(kPath, *bytes);
                }
                files.setReadChunk(block == 0 ? 0 : 3);
                expectReadAsLoaded(files, section, key);
            }
        }
    }
    setTextBlockSizeForTest(0);
}

// Lines longer than the reader's block: a value on one is taken in pieces,
// and a long line that is not the key's is passed over, with the answers of
// the loading path, which reads every line whole.
TEST(KeyAccess, LongLinesGiveTheAnswersOfTheLoadingPath) {
    // The block size is not set in this test, so the lengths must stay above the reader's own
    // block size for the cases to mean what their labels say. The tightest is the equals sign
    // after the first block, which comes after "k" and 200 KiB of blanks.
    const std::string longText(300 * 1024, 'v');
    const std::string blanks(100 * 1024, ' ');
    const std::pair<const char*, std::string> fixtures[] = {
        {"a long value", "[s]\nk=" + longText + "\nz=1\n"},
        {"blanks around it, crlf", "[s]\r\nk = " + blanks + longText + blanks + "\r\nz=1\r\n"},
        {"only blanks", "[s]\nk=" + blanks + blanks + "\n"},
        {"a nul in it", "[s]\nk=" + longText + "\0"s + longText + "\nz=1\n"},
        {"a nul before the equals sign", "[s]\nk\0=" + longText + "\nk=2\n"},
        {"the last line, without a line end", "[s]\nz=1\nk=" + longText},
        {"a ctrl-z in it", "[s]\nk=" + longText + "\x1A" + longText + "\n"},
        {"long lines of other keys before", "[s]\nkey=" + longText + "\nK=" + longText + "x\nk=2\n"},
        {"a long comment and a long other line", "[s]\n;k=" + longText + "\n" + longText + "\nk=3\n"},
        {"the equals sign after the first block", "[s]\nk" + blanks + blanks + "=" + longText + "\n"},
        {"a long name", "[s]\n" + longText + "=1\nk=2\n"},
        {"a long header ends the section", "[s]\nz=1\n[" + longText + "]\nk=4\n"},
        {"repeated, the first long", "[s]\nk=" + longText + "\nk=2\n"},
    };
    for (const auto& [label, bytes] : fixtures) {
        // The long text is itself asked for as a key, which the fixture with a long name holds;
        // the trace therefore gives the key's length and not its text.
        for (const std::string& key : {"k"s, "z"s, "key"s, longText}) {
            SCOPED_TRACE(std::string(label) + " / key of " + std::to_string(key.size()) + " bytes");
            MemoryFiles files;
            files.put(kPath, bytes);
            expectReadAsLoaded(files, "s", key);
        }
    }
}

// Faults of the file services fail both paths alike, and leave the file.
TEST(KeyAccess, FaultsFailAsTheLoadingPathFails) {
    // The nth call of one kind that is to fail, counted from 1. An operation that never gets that
    // far simply succeeds, and must then do so on both paths.
    struct Fault {
        const char* label;
        FsOp op;
        int nth;
    };
    const Fault faults[] = {
        {"create", FsOp::CreateExclusive, 1}, {"write", FsOp::Write, 1},  {"sync", FsOp::Sync, 1},
        {"rename", FsOp::Rename, 1},          {"set mode", FsOp::SetMode, 1}, {"first read", FsOp::Read, 1},
        {"second read", FsOp::Read, 2},       {"third read", FsOp::Read, 3}, {"fourth read", FsOp::Read, 4},
        {"open", FsOp::OpenRead, 1},          {"second open", FsOp::OpenRead, 2},
    };
    // 27 bytes long: at 7 bytes a read, going through it takes at least four reads, so the faults
    // on the second, third and fourth read strike partway through the file.
    const std::string file = "; c\r\n[s]\r\nk=1\r\n\r\n[t]\r\nu=2\r\n";
    for (const Fault& fault : faults) {
        for (const Operation& op : kOperations) {
            // Making a section, the loading path looks for it once more
            // and takes a failed open there for "no such section"; the
            // streaming path does not look twice.
            if (fault.op == FsOp::OpenRead && fault.nth == 2 && (op.section == "n" || op.section == "s\n")) {
                continue;
            }
            SCOPED_TRACE(std::string(fault.label) + " / " + op.label);
            MemoryFiles before;
            MemoryFiles after;
            for (MemoryFiles* files : {&before, &after}) {
                files->put(kPath, file);
                files->setReadChunk(7);
                // Armed before the lock is taken, and both helpers expect to get the lock, so a
                // fault that struck the acquire would show there as a failed expectation.
                files->failNth(fault.op, fault.nth);
            }
            setTextBlockSizeForTest(16);
            const auto [loading, streaming] = changeBothWays(before, after, op);
            setTextBlockSizeForTest(0);
            EXPECT_EQ(streaming, loading);
        }
    }
}

// Two kinds of entry at the path, one unreadable and one put there by putOther. Only agreement is
// asked for: IniWriteKey has to give the failure and error number that changeByLoading builds from
// the failed open, and leave the same files behind.
TEST(KeyAccess, FilesThatCannotBeReadFailAsTheOpenFails) {
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.label);
        for (int kind = 0; kind < 2; ++kind) {
            MemoryFiles before;
            MemoryFiles after;
            for (MemoryFiles* files : {&before, &after}) {
                if (kind == 0) {
                    files->putUnreadable(kPath, "[s]\nk=1\n");
                } else {
                    files->putOther(kPath);
                }
            }
            const auto [loading, streaming] = changeBothWays(before, after, op);
            EXPECT_EQ(streaming, loading);
        }
    }
}

// A few whole files written by the streaming change, byte for byte.
TEST(KeyAccess, WritesTheseBytes) {
    // A file before and after one change, with no file at all for nullopt. In the first row "  k
    // =  old ; x " becomes "  k  =  new": the blanks before the name and around the equals sign
    // stay, and "; x" goes because it is part of the old value, not a comment.
    struct Row {
        const char* label;
        std::optional<std::string> before;
        std::string section;
        std::string key;
        Change value;
        int result;
        std::string after;
        bool written;
    };
    const Row rows[] = {
        {"changed value keeps the line's layout", "[s]\r\n  k  =  old ; x \r\nn=2\r\n"s, "s", "K", "new"s, 0,
         "[s]\r\n  k  =  new\r\nn=2\r\n"s, true},
        {"a written line ends like the first line", "[s]\nk=1\r\n"s, "s", "k", "2"s, 0, "[s]\nk=2\n"s, true},
        {"the last line stays without an end", "[s]\nk=1"s, "s", "k", "2"s, 0, "[s]\nk=2"s, true},
        {"new key before the blank lines", "[s]\r\na=1\r\n\r\n[t]\r\n"s, "s", "b", "2"s, 0,
         "[s]\r\na=1\r\nb = 2\r\n\r\n[t]\r\n"s, true},
        {"new key after a last line without end", "[s]\na=1"s, "s", "b", "2"s, 0, "[s]\na=1\nb = 2\n"s, true},
        {"a new key named [x gets a blank", "[s]\n"s, "s", "[x", "1"s, 0, "[s]\n [x = 1\n"s, true},
        {"new section after one empty line", "[a]\r\nk=1\r\n"s, "n", "k", "v"s, 0,
         "[a]\r\nk=1\r\n\r\n[n]\r\nk = v\r\n"s, true},
        {"new section after the empty line there", "[a]\nk=1\n\n"s, "n", "k", "v"s, 0,
         "[a]\nk=1\n\n[n]\nk = v\n"s, true},
        {"new file", std::nullopt, "n", "k", "v"s, 0, "[n]\nk = v\n"s, true},
        {"only the first of a repeated name goes", "[s]\nk=1\nk=2\n"s, "s", "k", std::nullopt, 0,
         "[s]\nk=2\n"s, true},
        {"the same value writes nothing", "[s]\nk = 1 \n"s, "s", "k", "1"s, 0, "[s]\nk = 1 \n"s, false},
        {"a missing key deletes nothing", "[s]\nk=1\n"s, "s", "j", std::nullopt, 0, "[s]\nk=1\n"s, false},
        {"a missing section deletes nothing", "[s]\nk=1\n"s, "t", "k", std::nullopt, 0, "[s]\nk=1\n"s, false},
        {"a missing file is not made by a delete", std::nullopt, "t", "k", std::nullopt, 0, ""s, false},
        {"nothing is kept after a Ctrl-Z", "[s]\nk=1\n\x1Ajunk"s, "s", "k", "1"s, 0, "[s]\nk=1\n"s, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MemoryFiles files;
        if (row.before) {
            files.put(kPath, *row.before);
        }
        ScopedFileServices installed(files);
        // Called directly and not through changeBothWays, so the files have to be installed just
        // above.
        const Outcome out = changeByStreaming(files, row.section, row.key, row.value);
        EXPECT_EQ(out.result, row.result);
        EXPECT_EQ(out.bytes, row.after);
        // A change that writes makes one new file and renames it once; one that alters nothing
        // makes none. The Ctrl-Z row sets the value the key already has and still expects a write,
        // because the bytes from the Ctrl-Z on are dropped.
        EXPECT_EQ(out.renames, row.written ? 1 : 0);
        EXPECT_EQ(out.creates, row.written ? 1 : 0);
        // Tells a file that is absent from one that is empty, since the expected bytes are "" for
        // the delete on a missing file.
        EXPECT_EQ(files.exists(kPath), row.before.has_value() || row.written);
    }
}

}  // namespace
}  // namespace quillet
