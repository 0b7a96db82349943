// Inside a transaction, a call about one section reads and replaces that
// section alone, cut out of the copy of the file. Whatever the file holds,
// the calls must answer what they answer one save at a time, and the commit
// must leave exactly the bytes that those saves leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inifile/transaction.h"
#include "rexx/functions.h"
#include "unit/support/memory_files.h"
#include "unit/support/recording_host.h"

namespace quillet {
namespace {

using test::MemoryFiles;
using test::RecordingHost;

struct Step {
    EntryFunction function;
    const char* name;
    std::vector<std::string> args;
};

// Calls about one section (set, add, delete, read, open and save by handle)
// between calls about the whole file (delete and rename a section).
const std::vector<Step>& steps() {
    static const std::vector<Step> all = {
        {&iniSetFunc, "IniSet", {"k", "new", "A", "app.ini"}},
        {&iniHandle, "IniGet", {"k", "A", "app.ini"}},
        // A section that shrinks, is read, and then outgrows what it held.
        {&iniSetFunc, "IniSet", {"j", "", "A", "app.ini"}},
        {&iniHandle, "IniGet", {"j", "A", "app.ini"}},
        {&iniSetFunc, "IniSet", {"j", "a value longer than any the section held", "A", "app.ini"}},
        {&iniHandle, "IniGet", {"j", "A", "app.ini"}},
        {&iniSetFunc, "IniSet", {"fresh", "1", "B", "app.ini"}},
        {&iniSetFunc, "IniAdd", {"k", "again", "a", "app.ini"}},
        {&iniHandle, "IniGetAll", {"all.", "k", "A", "app.ini"}},
        {&iniHandle, "IniDel", {"j", "A", "app.ini"}},
        {&iniSetFunc, "IniSet", {"[odd", "x", "B", "app.ini"}},
        {&iniSetFunc, "IniSet", {"m", "2", "New", "app.ini"}},
        {&iniHandle, "IniBool", {"fresh", "B", "app.ini"}},
        {&iniOther, "IniRenameSection", {"B", "Moved", "app.ini"}},
        {&iniSetFunc, "IniSet", {"k", "3", "Moved", "app.ini"}},
        {&iniSetFunc, "IniSet", {"k", "4", "C", "app.ini"}},
        {&iniOther, "IniDelSection", {"New", "app.ini"}},
        {&iniSetFunc, "IniSet", {"last", "5", "C", "app.ini"}},
        {&iniHandle, "IniGet", {"last", "C", "app.ini"}},
        {&iniSetFunc, "IniSet", {"k", "6", "A", "app.ini"}},
    };
    return all;
}

const char* const kFirstFile = "; top\r\n\r\n[A]\r\nk = old\r\nj=1\r\n\r\n[b]\r\nx = y\r\n\r\n[C]\r\nk=c\r\n";

class TransactionPieces : public testing::TestWithParam<std::string> {
protected:
    MemoryFiles files;
    ScopedFileServices installed{files};
    SectionStore store;
    RecordingHost host;
    CallContext context{store, host};

    std::string call(EntryFunction function, std::string_view name, const std::vector<std::string>& texts) {
        std::vector<std::string_view> views(texts.begin(), texts.end());
        std::string result;
        EXPECT_EQ(function(name, Args(std::move(views)), context, result), EntryStatus::Handled);
        return result;
    }

    std::vector<std::string> run() {
        std::vector<std::string> answers;
        for (const Step& step : steps()) {
            answers.push_back(std::string(step.name) + " " + call(step.function, step.name, step.args));
        }
        return answers;
    }

    void reset() {
        const std::string& bytes = GetParam();
        if (bytes == "none") {
            (void)files.remove("app.ini");
        } else {
            files.put("app.ini", bytes);
        }
    }
};

// Both with the copy read by the process and with a copy that the system
// holds.
TEST_P(TransactionPieces, CallsAnswerAndWriteAsOneSaveAtATime) {
    reset();
    const std::vector<std::string> oneByOne = run();
    const bool existed = files.exists("app.ini");
    const std::string saved = files.contents("app.ini");
    const std::vector<test::HostCall> setOneByOne = host.calls;

    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held copy" : "copy read");
        files.setHoldsCopies(held);
        reset();
        host.calls.clear();
        ASSERT_EQ(call(&iniOther, "IniBegin", {"app.ini"}), "0");
        EXPECT_EQ(run(), oneByOne);
        EXPECT_EQ(host.calls, setOneByOne);
        ASSERT_EQ(call(&iniOther, "IniCommit", {"app.ini"}), "0");
        EXPECT_EQ(files.exists("app.ini"), existed);
        EXPECT_EQ(files.contents("app.ini"), saved);
    }
}

// A rollback leaves the file as it was, after calls that cut the copy.
TEST_P(TransactionPieces, RollbackLeavesTheFile) {
    reset();
    const bool existed = files.exists("app.ini");
    const std::string before = files.contents("app.ini");
    ASSERT_EQ(call(&iniOther, "IniBegin", {"app.ini"}), "0");
    (void)run();
    ASSERT_EQ(call(&iniOther, "IniRollback", {"app.ini"}), "0");
    EXPECT_EQ(files.exists("app.ini"), existed);
    EXPECT_EQ(files.contents("app.ini"), before);
}

// Changes that come back to the file's bytes write nothing: no replacement
// is made, whether the change stood in one section, in the copy whole, or
// made the copy longer for a while.
TEST_P(TransactionPieces, ChangesUndoneWriteNothing) {
    reset();
    const bool existed = files.exists("app.ini");
    const std::string before = files.contents("app.ini");
    const int creates = files.calls(test::FsOp::CreateExclusive);
    for (const bool held : {false, true}) {
        files.setHoldsCopies(held);
        ASSERT_EQ(call(&iniOther, "IniBegin", {"app.ini"}), "0");
        const std::string old = call(&iniHandle, "IniGet", {"k", "A", "app.ini"});
        (void)call(&iniSetFunc, "IniSet", {"k", "changed for a while", "A", "app.ini"});
        (void)call(&iniSetFunc, "IniSet", {"added", "for a while", "A", "app.ini"});
        (void)call(&iniOther, "IniEnumSections", {"s.", "app.ini"});
        (void)call(&iniHandle, "IniDel", {"added", "A", "app.ini"});
        if (old.empty()) {
            (void)call(&iniHandle, "IniDel", {"k", "A", "app.ini"});
        } else {
            (void)call(&iniSetFunc, "IniSet", {"k", old, "A", "app.ini"});
        }
        ASSERT_EQ(call(&iniOther, "IniCommit", {"app.ini"}), "0");
        // Most of these files come back byte for byte (where the changes
        // rewrote a layout, or made a file, they may not): those must not
        // have been replaced. The first one always comes back.
        const bool cameBack = files.contents("app.ini") == before && files.exists("app.ini") == existed;
        EXPECT_TRUE(cameBack || GetParam() != kFirstFile);
        if (cameBack) {
            EXPECT_EQ(files.calls(test::FsOp::CreateExclusive), creates) << (held ? "held copy" : "copy read");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, TransactionPieces,
    testing::Values<std::string>(
        // CR LF, text before the first header, sections in any case
        kFirstFile,
        // LF, the last line without a line end
        "[A]\nk=old\nj = 1\n[B]\nx=y\n[C]\nk = c",
        // the first line ends in LF, the sections in CR LF: written lines end in LF
        "; lf\n[A]\r\nk = old\r\nj=1\r\n[B]\r\nx=y\r\n",
        // a header twice: the first one is the section
        "[A]\nk=1\n[B]\nx=y\n[A]\nj=2\nk=3\n[C]\n",
        // a Ctrl-Z ends the file
        "[A]\nk=old\n[B]\nx=y\n\x1a[C]\nk=hidden\n",
        "[A]\nk=old\x1a\n[B]\nx=y\n[C]\nk=c\n",
        // a byte-order mark before the first header
        "\xEF\xBB\xBF[A]\r\nk = old\r\n[B]\r\n",
        // a last header without ']' and without a line end
        "[A]\nk=old\n[C",
        // a header without ']' that takes its line end into its name
        "[A]\nk=old\n[C\nk=c\n[B]\n",
        // a NUL byte in a header and in a key line
        std::string("[A]\nk=old\n[B\0x]\nj\0=1\n[C]\n", 25),
        // blank lines only, an empty file, no file
        "\n\n", "", "none"));

}  // namespace
}  // namespace quillet
