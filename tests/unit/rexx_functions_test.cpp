/*
 * Calls the Rexx entry functions directly and checks the answer text together with its side
 * effects: the variables and registrations that a recording host receives, the sections left in
 * the store and the bytes left in the files. Most tests keep their files in memory, where a chosen
 * read, write, rename or lock can be made to fail. The memory tests use real files and make one
 * allocation fail per round. A call by handle works on a section the test has opened beforehand; a
 * call by name opens a section, does its work and must close it again, which is why the open
 * handles are checked so often.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "rexx/function_table.h"
#include "rexx/functions.h"
#include "rexx/stem_writer.h"
#include "unit/support/alloc_failure.h"
#include "unit/support/memory_files.h"
#include "unit/support/recording_host.h"
#include "unit/support/store_view.h"
#include "unit/support/temp_dir.h"

namespace quillet {
namespace {

using namespace std::string_literals;
using test::FsOp;
using test::keysOf;
using test::HostCall;
using test::MemoryFiles;
using test::openHandles;
using test::RecordingHost;

// Builds the record that the host keeps for one variable being set, so that expected calls read as
// name and value.
HostCall set(std::string name, std::string value) {
    return {HostCall::SetVariable, std::move(name), std::move(value)};
}

// ------------------------------------------------------ stem variables

TEST(StemWriter, NameComposition) {
    // A dot is put between stem and tail unless the stem already ends in one. Only the last
    // character counts: "a.b" still gets a dot, "x.." gets no third, and an empty stem gives ".1".
    // An empty tail leaves the bare stem with its dot.
    struct Row {
        const char* stem;
        const char* tail;
        const char* name;
    };
    const Row rows[] = {
        {"list", "3", "list.3"},   {"list.", "3", "list.3"}, {"Display", "Colour", "Display.Colour"},
        {"a.b", "0", "a.b.0"},     {"x..", "1", "x..1"},     {"", "1", ".1"},
        {"Display", "", "Display."}, {".", "x", ".x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.stem) + " / " + row.tail);
        RecordingHost host;
        (void)IniSetStemVar(host, row.stem, row.tail, "value");
        EXPECT_EQ(host.calls, (std::vector<HostCall>{set(row.name, "value")}));
    }
    // No length limit: a 300-byte stem and tail arrive whole.
    RecordingHost host;
    const std::string stem(300, 's');
    const std::string tail(300, 't');
    (void)IniSetStemVar(host, stem, tail, "");
    EXPECT_EQ(host.calls, (std::vector<HostCall>{set(stem + "." + tail, "")}));
}

// The index may be negative and is written with its sign, as in "s.-1". The value -2147483648 has
// no positive counterpart in 32 bits, so code that negates before it writes the digits would go
// wrong there.
TEST(StemWriter, NumbersAreWrittenInDecimal) {
    RecordingHost host;
    (void)IniSetStemVarLong(host, "count", 0, 5);
    (void)IniSetStemVarLong(host, "count.", 0, 5);
    (void)IniSetStemVarLong(host, "x", 12, -5);
    (void)IniSetStemVarLong(host, "s", -1, -2147483648L);
    (void)IniSetStemVarNum(host, "x", 12, "a string");
    (void)IniSetStemVarNum(host, "x", 0, "");
    EXPECT_EQ(host.calls, (std::vector<HostCall>{set("count.0", "5"), set("count.0", "5"), set("x.12", "-5"),
                                                 set("s.-1", "-2147483648"), set("x.12", "a string"),
                                                 set("x.0", "")}));
}

// ------------------------------------------------------- the functions

class RexxFunctions : public testing::Test {
protected:
    // The order of these members matters: installed is built from files, and context from store
    // and host, so each must be declared after what it uses. Each test gets new ones, which is why
    // the first section opened has handle 1.
    MemoryFiles files;
    ScopedFileServices installed{files};
    SectionStore store;
    RecordingHost host;
    CallContext context{store, host};

    // Runs one function as the interpreter would and returns its answer. The result starts as
    // "junk" so that a function that forgets to write its answer is noticed. The views point into
    // texts, which outlives the call.
    std::string call(EntryFunction function, std::string_view name, const std::vector<std::string>& texts,
                     EntryStatus expected = EntryStatus::Handled) {
        std::vector<std::string_view> views(texts.begin(), texts.end());
        std::string result = "junk";
        EXPECT_EQ(function(name, Args(std::move(views)), context, result), expected);
        return result;
    }
};

TEST_F(RexxFunctions, LoadAndDropFuncs) {
    EXPECT_EQ(call(&iniLoadFuncs, "INILOADFUNCS", {}), "");
    std::vector<HostCall> registered;
    // The expected calls come from the table itself, so this checks order and completeness but
    // would not notice a row missing from the table. The fixed count of 20 below does that.
    for (const FunctionRow& row : kFunctionTable) {
        registered.push_back({HostCall::Register, row.rexxName, row.entryName});
    }
    EXPECT_EQ(host.calls, registered);
    ASSERT_EQ(registered.size(), 20u);

    host.calls.clear();
    EXPECT_EQ(call(&iniDropFuncs, "INIDROPFUNCS", {}), "");
    std::vector<HostCall> dropped;
    for (const FunctionRow& row : kFunctionTable) {
        dropped.push_back({HostCall::Deregister, row.rexxName, ""});
    }
    // The loader is deregistered last, on top of the table's rows.
    dropped.push_back({HostCall::Deregister, "IniLoadFuncs", ""});
    EXPECT_EQ(host.calls, dropped);

    host.calls.clear();
    // Neither function takes arguments, and even an empty one counts. The call is then refused
    // with an empty answer before the host is asked for anything.
    EXPECT_EQ(call(&iniLoadFuncs, "INILOADFUNCS", {"x"}, EntryStatus::IncorrectCall), "");
    EXPECT_EQ(call(&iniDropFuncs, "INIDROPFUNCS", {""}, EntryStatus::IncorrectCall), "");
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(RexxFunctions, EnumSetsTheItemsThenTheCount) {
    const std::string longName(300, 'L');
    files.put("app.ini", "[S]\nb = 1\na = 2\n" + longName + " = 3\n");
    ASSERT_EQ(IniOpenSection(store, "app.ini", "S"), 1);
    // The items come first, in file order and not sorted, and the count in st.0 comes last. The
    // 300-byte name shows that names are not cut.
    const std::vector<HostCall> expected{set("st.1", "b"), set("st.2", "a"), set("st.3", longName),
                                         set("st.0", "3")};
    EXPECT_EQ(call(&iniHandle, "INIENUM", {"st", "1"}), "3");
    EXPECT_EQ(host.calls, expected);  // st.4 untouched

    host.calls.clear();
    // The same section by name, and the stem with its dot: the variables must be the same. The
    // section opened for this call is closed again, so handle 1 alone remains.
    EXPECT_EQ(call(&iniHandle, "IniEnum", {"st.", "S", "app.ini"}), "3");
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(openHandles(store), (std::vector<int>{1}));

    host.calls.clear();
    // 99 is a valid number that no section has. That counts as a section without keys, so st.0 is
    // set to 0, unlike the targets below, which leave the variables alone.
    EXPECT_EQ(call(&iniHandle, "IniEnum", {"st", "99"}), "0");
    EXPECT_EQ(host.calls, (std::vector<HostCall>{set("st.0", "0")}));

    // A target that cannot be resolved sets nothing.
    host.calls.clear();
    EXPECT_EQ(call(&iniHandle, "IniEnum", {"st"}), "");
    // A negative number is handed back as the answer, so a script that passes on a failed open's
    // result gets that same number.
    EXPECT_EQ(call(&iniHandle, "IniEnum", {"st", "-4"}), "-4");
    EXPECT_EQ(call(&iniHandle, "IniEnum", {"st", "0"}), "0");
    EXPECT_EQ(call(&iniHandle, "IniEnum", {"st", "S", "app.ini", "x"}), "0");
    EXPECT_EQ(call(&iniHandle, "IniEnum", {"st", "Missing", "app.ini"}), "0");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(files.calls(FsOp::CreateExclusive), 0);  // never writes
}

TEST_F(RexxFunctions, GetAllSetsTheValuesThenTheCount) {
    const std::string longValue(300, 'V');
    // Keys of other names stand between the entries, one entry differs in case, one is indented
    // and one has an empty value. All three ext entries must be found in file order, and the empty
    // one takes up an index of its own.
    files.put("app.ini", "[S]\next = a\nb = 1\nEXT =\nx=2\n  ext = " + longValue + "\n");
    ASSERT_EQ(IniOpenSection(store, "app.ini", "S"), 1);
    const std::vector<HostCall> expected{set("st.1", "a"), set("st.2", ""), set("st.3", longValue),
                                         set("st.0", "3")};
    EXPECT_EQ(call(&iniHandle, "INIGETALL", {"st", "Ext", "1"}), "3");
    EXPECT_EQ(host.calls, expected);

    host.calls.clear();
    EXPECT_EQ(call(&iniHandle, "IniGetAll", {"st.", "ext", "S", "app.ini"}), "3");
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(openHandles(store), (std::vector<int>{1}));

    // No such key, and a handle that names no open section: stem.0 alone.
    host.calls.clear();
    // Both targets are resolved but yield no value, so the count is still written. This lets a
    // script loop up to st.0 without a check beforehand.
    EXPECT_EQ(call(&iniHandle, "IniGetAll", {"st", "none", "1"}), "0");
    EXPECT_EQ(call(&iniHandle, "IniGetAll", {"st", "ext", "99"}), "0");
    EXPECT_EQ(host.calls, (std::vector<HostCall>{set("st.0", "0"), set("st.0", "0")}));

    // A target that cannot be resolved sets nothing.
    host.calls.clear();
    EXPECT_EQ(call(&iniHandle, "IniGetAll", {"st", "ext"}), "");
    EXPECT_EQ(call(&iniHandle, "IniGetAll", {"st", "ext", "-4"}), "-4");
    EXPECT_EQ(call(&iniHandle, "IniGetAll", {"st", "ext", "0"}), "0");
    EXPECT_EQ(call(&iniHandle, "IniGetAll", {"st", "ext", "S", "app.ini", "x"}), "0");
    EXPECT_EQ(call(&iniHandle, "IniGetAll", {"st", "ext", "Missing", "app.ini"}), "0");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(files.calls(FsOp::CreateExclusive), 0);  // never writes
}

// Here the count is set before the names, the reverse of the order used for keys and values. A
// missing file and a file without headers both count as 0 sections, while too few arguments set
// nothing.
TEST_F(RexxFunctions, EnumSections) {
    struct Row {
        const char* title;
        std::optional<std::string> bytes;
        std::vector<std::string> args;
        std::string result;
        std::vector<HostCall> calls;
    };
    // 300 names of 30 bytes each: no limit on their total length.
    std::string many;
    std::vector<HostCall> manyCalls{set("S.0", "300")};
    for (int i = 1; i <= 300; ++i) {
        // "Section" is 7 bytes, the number from 1001 to 1300 is 4 and the dashes are 19, which
        // makes 30 per name and 9000 in all.
        const std::string name = "Section" + std::to_string(1000 + i) + std::string(19, '-');
        many += "[" + name + "]\n";
        manyCalls.push_back(set("S." + std::to_string(i), name));
    }
    const Row rows[] = {
        {"three sections", "[Fonts]\n[Colours]\n[Printer]\n", {"S", "app.ini"}, "3",
         {set("S.0", "3"), set("S.1", "Fonts"), set("S.2", "Colours"), set("S.3", "Printer")}},
        {"stem with its dot", "[Fonts]\n", {"S.", "app.ini"}, "1", {set("S.0", "1"), set("S.1", "Fonts")}},
        {"an empty name is set like any other", "[A]\n[]\n[B]\n", {"S", "app.ini"}, "3",
         {set("S.0", "3"), set("S.1", "A"), set("S.2", ""), set("S.3", "B")}},
        {"no header", "k=v\n", {"S", "app.ini"}, "0", {set("S.0", "0")}},
        {"missing file", std::nullopt, {"S", "app.ini"}, "0", {set("S.0", "0")}},
        {"300 names of 30 bytes", many, {"S", "app.ini"}, "300", manyCalls},
        {"too few arguments", "[A]\n", {"S"}, "0", {}},
        {"extra arguments ignored", "[A]\n", {"S", "app.ini", "x"}, "1", {set("S.0", "1"), set("S.1", "A")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        // Each row gets its own set of files, in force only for that row. The checks after the
        // loop work on the fixture's files again.
        MemoryFiles rowFiles;
        ScopedFileServices rowInstalled(rowFiles);
        if (row.bytes) {
            rowFiles.put("app.ini", *row.bytes);
        }
        host.calls.clear();
        EXPECT_EQ(call(&iniEnumSect, "INIENUMSECTIONS", row.args), row.result);
        EXPECT_EQ(host.calls, row.calls);
    }

    // A file that cannot be read whole: 0, and not even S.0 is set.
    host.calls.clear();
    files.put("app.ini", "[A]\n[B]\n[C]\n");
    // The file is 12 bytes long, so reads of 4 bytes deliver "[A]" and its line end before the
    // second read fails. A list cut short must not be passed off as the whole one.
    files.setReadChunk(4);
    files.failNth(FsOp::Read, 2);
    EXPECT_EQ(call(&iniEnumSect, "INIENUMSECTIONS", {"S", "app.ini"}), "0");
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(RexxFunctions, LoadSetsSectionDotKey) {
    files.put("app.ini", "[DISPLAY]\nColour = red\nSize = 10\nColour = blue\n= e\nx=\n");
    EXPECT_EQ(call(&iniLoadRx, "INILOAD", {"Display", "app.ini"}), "1");
    // The stem is spelled as the caller gave it, "Display", not as the file has it. Repeated keys
    // are all set in file order, so the last value, blue, is what remains. A key with an empty
    // name sets "Display." itself.
    EXPECT_EQ(host.calls, (std::vector<HostCall>{{HostCall::FetchVariable, "Display.", ""},
                                                 set("Display.Colour", "red"), set("Display.Size", "10"),
                                                 set("Display.Colour", "blue"), set("Display.", "e"),
                                                 set("Display.x", "")}));
    // Loading goes straight to variables and leaves no section in the store.
    EXPECT_EQ(store.firstSection(), nullptr);
    host.calls.clear();
    EXPECT_EQ(call(&iniLoadRx, "INILOAD", {"Missing", "app.ini"}), "0");
    // With too few arguments the answer is -5, and the host is not even asked for the stem
    // variable.
    EXPECT_EQ(call(&iniLoadRx, "INILOAD", {"Display"}), "-5");
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(files.calls(FsOp::CreateExclusive), 0);
}

// IniGet, IniBool, IniDel, IniEnum, IniSet: which section the call works
// on, and what it answers when it has none.
TEST_F(RexxFunctions, KeyFunctionTargetsAndFailures) {
    const std::string bytes = "[S]\nk = v\nb = On\ne=\n";
    files.put("app.ini", bytes);
    ASSERT_EQ(IniOpenSection(store, "app.ini", "S"), 1);
    struct Row {
        EntryFunction function;
        const char* name;
        std::vector<std::string> args;
        std::string result;
    };
    // The rows share one store and run in order, so section numbers carry on from row to row. A
    // new row that opens a section by name ahead of the last IniFoo row would change the 5
    // expected there.
    const Row rows[] = {
        {&iniHandle, "IniGet", {}, ""},
        {&iniHandle, "IniGet", {"k"}, ""},
        {&iniHandle, "IniGet", {"k", "1"}, "v"},
        {&iniHandle, "INIGET", {"K", " +1x"}, "v"},
        {&iniHandle, "IniGet", {"e", "1"}, ""},
        {&iniHandle, "IniGet", {"absent", "1"}, ""},
        {&iniHandle, "IniGet", {"k", "-3"}, "-3"},
        {&iniHandle, "IniGet", {"k", "0"}, "0"},
        {&iniHandle, "IniGet", {"k", "S", "app.ini", "extra"}, "v"},  // "extra" is a default
        {&iniHandle, "IniGet", {"k", "S", "app.ini"}, "v"},
        {&iniHandle, "IniGet", {"k", "Missing", "app.ini"}, "0"},
        {&iniHandle, "IniGet", {"k", "S", "nofile.ini"}, "0"},
        {&iniHandle, "IniGet", {"k", "1abc", "nofile.ini"}, "0"},  // a section name, not handle 1
        {&iniHandle, "IniGet", {"k", " +1 ", "nofile.ini"}, "v"},  // wholly a number: handle 1
        {&iniHandle, "IniGet", {"k", "99"}, ""},
        {&iniHandle, "IniBool", {"b", "1"}, "1"},
        {&iniHandle, "IniGetBool", {"b", "1"}, "1"},
        {&iniHandle, "inibool", {"k", "1"}, "0"},
        {&iniHandle, "IniBool", {"e", "1"}, "0"},
        {&iniHandle, "IniBool", {"absent", "1"}, "-1"},
        {&iniHandle, "IniBool", {"b", "99"}, "-1"},
        {&iniHandle, "IniBool", {"b", "S", "app.ini"}, "1"},
        {&iniHandle, "IniBool", {"b"}, ""},
        {&iniHandle, "IniDel", {"k"}, ""},
        {&iniHandle, "IniDel", {"k", "99"}, "-1"},
        {&iniHandle, "IniDel", {"k", "S"}, "-1"},
        {&iniHandle, "IniDel", {"k", "-1"}, "-1"},
        {&iniHandle, "IniDel", {"k", "0", "app.ini", "x"}, "-1"},
        {&iniHandle, "IniDel", {"k", "Missing", "nofile.ini"}, "0"},
        {&iniHandle, "IniFoo", {"k", "1"}, "1"},        // registered by a procedure itself
        {&iniHandle, "IniFoo", {"k", "S", "app.ini"}, "5"},  // the one-call section's number: 2 to 4
                                                                // went to IniGet (twice) and IniBool
        {&iniSetFunc, "IniSet", {}, "1"},
        {&iniSetFunc, "IniSet", {"k", "v"}, "1"},
        {&iniSetFunc, "IniSet", {"k", "w", "0"}, "-1"},
        {&iniSetFunc, "IniSet", {"k", "w", "S"}, "-1"},
        {&iniSetFunc, "IniSet", {"k", "w", "-2"}, "-2"},
        {&iniSetFunc, "IniSet", {"k", "w", "99"}, "-1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + testing::PrintToString(row.args));
        EXPECT_EQ(call(row.function, row.name, row.args), row.result);
        EXPECT_EQ(openHandles(store), (std::vector<int>{1}));  // one-call sections are closed
    }
    // The deletes and sets in the rows all lacked a usable target, so the open section must still
    // hold its three keys unchanged. "e=" shows up as a key without a value.
    EXPECT_EQ(keysOf(store, 1), (std::vector<test::KeyState>{{"k", "v", 0}, {"b", "On", 0}, {"e", std::nullopt, 0}}));
    EXPECT_EQ(files.contents("app.ini"), bytes);
    EXPECT_EQ(files.calls(FsOp::CreateExclusive), 0);  // none of these wrote a file
    EXPECT_TRUE(host.calls.empty());
}

// IniGet with a fourth argument: the default answers wherever no value can
// be read; a value, even an empty one, answers itself.
TEST_F(RexxFunctions, GetWithDefault) {
    // The section [2fa] starts with a digit to show that its name is not read as handle 2. Only an
    // argument that is a number as a whole, apart from blanks and a sign, selects a handle.
    const std::string bytes = "[S]\nk = v\ne=\n[2fa]\nk = two\n";
    files.put("app.ini", bytes);
    files.putUnreadable("locked.ini", "[S]\nk = v\n");
    ASSERT_EQ(IniOpenSection(store, "app.ini", "S"), 1);
    struct Row {
        const char* title;
        std::vector<std::string> args;
        std::string result;
    };
    // The default "d" never occurs in the files, so an answer of "d" proves that nothing was read.
    // An empty answer for the key e means the key was found, and the default must not replace it.
    const Row rows[] = {
        {"by name: the value", {"K", "S", "app.ini", "d"}, "v"},
        {"by name: an absent key", {"absent", "S", "app.ini", "d"}, "d"},
        {"by name: an empty value", {"e", "S", "app.ini", "d"}, ""},
        {"by name: a missing section", {"k", "Missing", "app.ini", "d"}, "d"},
        {"by name: a missing file", {"k", "S", "nofile.ini", "d"}, "d"},
        {"by name: a file that cannot be read", {"k", "S", "locked.ini", "d"}, "d"},
        {"by name: no file name", {"k", "S", "", "d"}, "d"},
        {"a name that begins with digits", {"k", "2fa", "app.ini", "d"}, "two"},
        {"a name that is a number and more", {"k", "1x", "app.ini", "d"}, "d"},
        {"an empty default", {"absent", "S", "app.ini", ""}, ""},
        {"a NUL byte in the key finds nothing", {"k\0x"s, "S", "app.ini", "d"}, "d"},
        {"a NUL byte in the file name opens nothing", {"k", "S", "app.ini\0x"s, "d"}, "d"},
        {"by handle: the value", {"k", "1", "", "d"}, "v"},
        {"by handle with blanks and a sign", {"k", " +1\t", "", "d"}, "v"},
        {"by handle: an absent key", {"absent", "1", "", "d"}, "d"},
        {"by handle: an empty value", {"e", "1", "", "d"}, ""},
        {"by handle: a file argument is ignored", {"k", "1", "nofile.ini", "d"}, "v"},
        {"a handle that names no open section", {"k", "99", "", "d"}, "d"},
        {"handle 0", {"k", "0", "", "d"}, "d"},
        {"a negative handle", {"k", "-3", "", "d"}, "d"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(call(&iniHandle, "INIGET", row.args), row.result);
        EXPECT_EQ(openHandles(store), (std::vector<int>{1}));  // one-call sections are closed
    }
    // Only IniGet takes a default: the others answer as they did.
    EXPECT_EQ(call(&iniHandle, "IniBool", {"k", "S", "app.ini", "d"}), "0");
    // A fifth argument makes the target one that cannot be resolved. The answer is then 0, not the
    // default.
    EXPECT_EQ(call(&iniHandle, "IniGet", {"k", "S", "app.ini", "d", "x"}), "0");
    EXPECT_EQ(files.contents("app.ini"), bytes);
    EXPECT_EQ(files.calls(FsOp::CreateExclusive), 0);
    EXPECT_TRUE(host.calls.empty());
}

// Out of memory at any allocation: -2 or the value, never a section left
// open.
TEST(RexxFunctionsMemory, GetWithDefaultLeavesNothingOpen) {
    // Names, value and default are longer than the buffer a std::string usually keeps inside
    // itself, so copying them has to allocate and gives the test more points at which to fail.
    test::TempDir dir;
    const std::string path = dir.file("settings.ini");
    const std::string value(300, 'v');
    test::writeFile(path, "[Section with a long name]\nkey with a long name = " + value + "\n");
    SectionStore store;
    RecordingHost host;
    CallContext context{store, host};
    const std::vector<std::string> texts{"key with a long name", "Section with a long name", path,
                                         std::string(300, 'd')};
    // Round n makes the nth allocation fail. If the call needs three, rounds 1 to 3 hit a failure
    // and round 4 runs through untouched; that round must give the proper answer and ends the
    // loop. The limit of 10000 stops a loop that would never get there.
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_LT(n, 10000);
        std::string result;
        bool hit = false;
        {
            // The inner block keeps the failure limited to the call and its argument list, so the
            // checks afterwards can allocate freely. hit is declared outside because fail is gone
            // by then.
            test::AllocationFailure fail(n);
            try {
                std::vector<std::string_view> views(texts.begin(), texts.end());
                (void)iniHandle("IniGet", Args(std::move(views)), context, result);
            } catch (const std::bad_alloc&) {
                result = "-2";  // what the entry point answers
            }
            hit = fail.hit();
        }
        EXPECT_EQ(store.firstSection(), nullptr);
        if (!hit) {
            EXPECT_EQ(result, value);
            break;
        }
        // A failed allocation need not fail the call, so the full value is accepted as well as -2.
        // A part of the value or an empty answer is not.
        EXPECT_TRUE(result == value || result == "-2") << result.substr(0, 20);
        if (testing::Test::HasFailure()) {
            break;
        }
    }
}

// With a handle the change is made to the section in the store and nothing is written. The file
// keeps its old bytes until the section is saved.
TEST_F(RexxFunctions, ChangesByHandleStayInMemory) {
    const std::string bytes = "[S]\nk = v\n";
    files.put("app.ini", bytes);
    ASSERT_EQ(IniOpenSection(store, "app.ini", "S"), 1);
    EXPECT_EQ(call(&iniSetFunc, "IniSet", {"n", "5", "1"}), "0");
    EXPECT_EQ(call(&iniHandle, "IniDel", {"k", "1"}), "0");
    EXPECT_EQ(keysOf(store, 1), (std::vector<test::KeyState>{{"n", "5", 0}}));
    EXPECT_EQ(files.contents("app.ini"), bytes);
}

// By name, one call opens, changes, saves and closes, so its answer must tell how the save went.
// Each kind of failure has to leave the old file whole.
TEST_F(RexxFunctions, ChangesByNameAreSavedAndReportTheSave) {
    struct Row {
        const char* title;
        // Sets up the fault of a row, such as the first rename or the second write failing. It
        // runs after app.ini has been stored, so a row can also replace that file with an
        // unreadable one.
        std::function<void(MemoryFiles&)> arrange;
        EntryFunction function;
        std::vector<std::string> args;
        std::string result;
        std::optional<std::string> after;  // nullopt: file as it was
    };
    const std::string bytes = "[S]\nk = v\n";
    const auto none = [](MemoryFiles&) {};
    const Row rows[] = {
        {"IniSet replaces", none, &iniSetFunc, {"k", "w", "S", "app.ini"}, "0", "[S]\nk = w\n"},
        {"IniSet adds", none, &iniSetFunc, {"n", "", "s", "app.ini"}, "0", "[S]\nk = v\nn = \n"},
        {"IniSet creates the section", none, &iniSetFunc, {"n", "1", "T", "app.ini"}, "0",
         "[S]\nk = v\n\n[T]\nn = 1\n"},
        {"IniSet with more arguments", none, &iniSetFunc, {"k", "w", "S", "app.ini", "x"}, "0", "[S]\nk = w\n"},
        {"IniSet of the value the key has writes nothing", none, &iniSetFunc, {"k", "v", "S", "app.ini"}, "0",
         std::nullopt},
        {"IniDel removes", none, &iniHandle, {"k", "S", "app.ini"}, "0", "[S]\n"},
        {"IniDel of an absent key writes nothing", none, &iniHandle, {"zz", "S", "app.ini"}, "0", std::nullopt},
        {"IniSet, rename fails", [](MemoryFiles& f) { f.failNth(FsOp::Rename, 1); }, &iniSetFunc,
         {"k", "w", "S", "app.ini"}, "-1", std::nullopt},
        {"IniSet, write fails", [](MemoryFiles& f) { f.failNth(FsOp::Write, 2); }, &iniSetFunc,
         {"k", "w", "S", "app.ini"}, "-1", std::nullopt},
        {"IniSet, lock not obtained", [](MemoryFiles& f) { f.failNth(FsOp::Lock, 1); }, &iniSetFunc,
         {"k", "w", "S", "app.ini"}, "-1", std::nullopt},
        {"IniSet, file exists but cannot be read", [&](MemoryFiles& f) { f.putUnreadable("app.ini", bytes); },
         &iniSetFunc, {"k", "w", "S", "app.ini"}, "-1", std::nullopt},
        {"IniDel, rename fails", [](MemoryFiles& f) { f.failNth(FsOp::Rename, 1); }, &iniHandle,
         {"k", "S", "app.ini"}, "-1", std::nullopt},
        {"IniDel, lock not obtained", [](MemoryFiles& f) { f.failNth(FsOp::Lock, 1); }, &iniHandle,
         {"k", "S", "app.ini"}, "-1", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        MemoryFiles rowFiles;
        ScopedFileServices rowInstalled(rowFiles);
        // A store for each row, so that a section left open by one row cannot affect the next.
        SectionStore rowStore;
        CallContext rowContext{rowStore, host};
        rowFiles.put("app.ini", bytes);
        row.arrange(rowFiles);
        std::vector<std::string_view> views(row.args.begin(), row.args.end());
        std::string result;
        // iniHandle serves several Rexx names and picks its action by the name it is called under,
        // so the name has to be passed to match the row.
        const char* name = row.function == &iniHandle ? "IniDel" : "IniSet";
        EXPECT_EQ(row.function(name, Args(std::move(views)), rowContext, result), EntryStatus::Handled);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(rowFiles.contents("app.ini"), row.after.value_or(bytes));
        // Success with an unchanged file must mean that no save was tried. Rows that fail are left
        // out of this check, because some of them do reach the rename.
        if (!row.after && row.result == "0") {
            EXPECT_EQ(rowFiles.calls(FsOp::Rename), 0);  // not even rewritten with the same bytes
        }
        // These checks hold for failures too: no temporary file stays beside app.ini, no section
        // stays open, and no descriptor or lock is kept.
        EXPECT_EQ(rowFiles.names(), (std::vector<std::string>{"app.ini"}));
        EXPECT_EQ(rowStore.firstSection(), nullptr);
        EXPECT_EQ(rowFiles.openDescriptors(), 0);
        EXPECT_EQ(rowFiles.heldLocks(), 0);
    }
}

TEST_F(RexxFunctions, SetByNameCreatesTheFile) {
    // For a set, a missing file is not an error: the file is made with the section header and the
    // key. A get by name from a missing file answers 0 instead.
    EXPECT_EQ(call(&iniSetFunc, "IniSet", {"k", "v", "S", "new.ini"}), "0");
    EXPECT_EQ(files.contents("new.ini"), "[S]\nk = v\n");
    EXPECT_EQ(store.firstSection(), nullptr);
    EXPECT_EQ(store.nextHandle(), 2);  // the one-call section used up a number
}

TEST_F(RexxFunctions, SectionFunctions) {
    files.put("app.ini", "[S]\nk = v\n");
    ASSERT_EQ(IniOpenSection(store, "app.ini", "S"), 1);
    // IniCopy takes exactly three arguments and IniClose needs one. A wrong number of them, or a
    // name that is not known, answers -5 before any section is touched.
    EXPECT_EQ(call(&iniOther, "IniCopy", {"1", "T"}), "-5");
    EXPECT_EQ(call(&iniOther, "IniCopy", {"1", "T", "app.ini", "x"}), "-5");
    EXPECT_EQ(call(&iniOther, "IniFoo", {"1"}), "-5");
    EXPECT_EQ(call(&iniOther, "IniClose", {}), "-5");
    EXPECT_EQ(call(&iniOther, "IniSave", {"99"}), "-1");
    // The failed copy still uses up number 2, so the copy that succeeds answers 3. Its section
    // does not stay open: once handle 1 is closed the store is empty.
    files.failNth(FsOp::Rename, 1);
    EXPECT_EQ(call(&iniOther, "IniCopy", {"1", "T", "app.ini"}), "-1");  // the target was not written
    EXPECT_EQ(call(&iniOther, "INICOPY", {"1", "T", "app.ini"}), "3");
    EXPECT_EQ(files.contents("app.ini"), "[S]\nk = v\n\n[T]\nk = v\n");
    EXPECT_EQ(call(&iniOther, "iniclose", {"1"}), "0");
    // Closing a handle that is already closed answers 0 again, whereas saving one that is not open
    // answers -1.
    EXPECT_EQ(call(&iniOther, "IniClose", {"1"}), "0");
    EXPECT_EQ(store.firstSection(), nullptr);
    EXPECT_EQ(files.heldLocks(), 0);
}

// A by-name IniSet that runs out of memory at any point answers a failure
// or a success, and leaves no section open and the file old or new whole.
TEST(RexxFunctionsMemory, SetByNameLeavesNothingOpen) {
    test::TempDir dir;
    const std::string path = dir.file("settings with a long name.ini");
    const std::string original = "[Section with a long name]\nkey with a long name = the old value\n";
    const std::string updated = "[Section with a long name]\nkey with a long name = a new value, long enough\n";
    SectionStore store;
    RecordingHost host;
    CallContext context{store, host};
    // The key is given in capitals while the file has it in small letters. The updated text keeps
    // the file's spelling, so only the value on that line may change.
    const std::vector<std::string> texts{"KEY WITH A LONG NAME", "a new value, long enough",
                                         "Section with a long name", path};
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_LT(n, 10000);
        // The file is written anew in each round, because an earlier round may have saved the new
        // value, and the old text would then prove nothing.
        test::writeFile(path, original);
        std::string result;
        bool hit = false;
        {
            test::AllocationFailure fail(n);
            try {
                std::vector<std::string_view> views(texts.begin(), texts.end());
                (void)iniSetFunc("IniSet", Args(std::move(views)), context, result);
            } catch (const std::bad_alloc&) {
                result = "-2";  // what the entry point answers
            }
            hit = fail.hit();
        }
        EXPECT_EQ(store.firstSection(), nullptr);
        // The save's temporary file has the same name with '$' as its last character. It must be
        // gone however the call ended; access answers nonzero when there is no such file.
        EXPECT_NE(::access(dir.file("settings with a long name.in$").c_str(), F_OK), 0);
        if (!hit) {
            EXPECT_EQ(result, "0");
            EXPECT_EQ(test::readFile(path), updated);
            break;
        }
        const std::string file = test::readFile(path);
        // New text together with a failure answer is ruled out, since the script would be told
        // that a change which did reach the file had failed.
        EXPECT_TRUE(file == original || (file == updated && result == "0")) << result;
        if (file == original) {
            // If the file is still the old one, the answer must say so: -1 from the function
            // itself, or -2 when the exception left it.
            EXPECT_TRUE(result == "-1" || result == "-2") << result;
        }
        if (testing::Test::HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace quillet
