// Removing a section from a file: the bytes of the file afterwards, and
// what each failure leaves.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "rexx/dispatched_functions.h"
#include "unit/support/memory_files.h"
#include "unit/support/recording_host.h"

namespace quillet {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using test::FsOp;
using test::MemoryFiles;

// The UTF-8 byte-order mark. It belongs to the file and not to the first section, so removing that
// section must leave it at the front.
const std::string kBom = "\xEF\xBB\xBF";
// Has a line before the first header, a comment inside a section and blank lines between sections,
// so a removal that cuts too much or too little shows in the bytes that are left.
const std::string kThree = "; top\r\n[A]\r\nx = 1\r\n\r\n[B]\r\n; b's comment\r\ny = 2\r\n\r\n[C]\r\nz = 3\r\n";

// A section reaches from its header up to the next header or the end of the text, so its comments
// and trailing blank lines go with it. Every section of the name goes: with A removed,
// "[A]\nk=1\n[B]\nb=2\n[a] ; again\nk=3\n\n[C]\n" becomes "[B]\nb=2\n[C]\n". The bytes that stay
// are not rewritten, whatever their line ends.
TEST(SectionRemover, Bytes) {
    struct Row {
        const char* title;
        std::string before;
        const char* section;
        std::optional<std::string> after;  // nullopt: the file is not touched
    };
    const Row rows[] = {
        {"first section; lines before it stay", kThree, "A",
         "; top\r\n[B]\r\n; b's comment\r\ny = 2\r\n\r\n[C]\r\nz = 3\r\n"},
        {"middle section with its comment and blank line", kThree, "b",
         "; top\r\n[A]\r\nx = 1\r\n\r\n[C]\r\nz = 3\r\n"},
        {"last section", kThree, "C", "; top\r\n[A]\r\nx = 1\r\n\r\n[B]\r\n; b's comment\r\ny = 2\r\n\r\n"},
        {"every header of the name, in any letter case", "[A]\nk=1\n[B]\nb=2\n[a] ; again\nk=3\n\n[C]\n", "A",
         "[B]\nb=2\n[C]\n"},
        {"the only section: an empty file", "[A]\r\nk = 1\r\n", "A", ""},
        {"LF line ends stay LF", "k=0\n[A]\nx=1\n[B]\ny=2", "A", "k=0\n[B]\ny=2"},
        {"mixed line ends stay as they are", "k=0\r\n[A]\nx=1\n[B]\ny=2\n", "A", "k=0\r\n[B]\ny=2\n"},
        {"a lone CR is an ordinary byte", "[A]\r\nk=a\rb\r\r\n[B]\r\nx\r\n", "B", "[A]\r\nk=a\rb\r\r\n"},
        {"nothing after a Ctrl-Z is kept", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n\x1A[A]\r\njunk", "B",
         "[A]\r\nx=1\r\n"},
        {"a header after a Ctrl-Z is not there", "[A]\r\n\x1A[B]\r\n", "B", std::nullopt},
        {"byte-order mark stays when the first section goes", kBom + "[A]\r\nx=1\r\n[B]\r\n", "A",
         kBom + "[B]\r\n"},
        {"byte-order mark with the last section gone", kBom + "[A]\r\nx=1\r\n[B]\r\n", "B", kBom + "[A]\r\nx=1\r\n"},
        {"no trimming of names", "[ A ]\n[A]\nk=1\n", "A", "[ A ]\n"},
        {"a NUL byte ends the header's name", "[A\0junk]\nk=1\n[B]\n"s, "A", "[B]\n"},
        {"no ']': the line end is part of the name", "[A\nk=1\n[B]\n", "A", std::nullopt},
        {"no ']' and no line end at the end of the file", "[B]\nk=1\n[A", "A", "[B]\nk=1\n"},
        {"an indented header is a key line", "[B]\n [A]\nk=1\n", "A", std::nullopt},
        {"a missing section", kThree, "D", std::nullopt},
        {"a name that only begins like one", kThree, "B ", std::nullopt},
    };
    for (const Row& row : rows) {
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(row.title) + ", reads of " + std::to_string(chunk));
            MemoryFiles files;
            ScopedFileServices installed(files);
            // The mode is given explicitly because a change goes through a temporary file that
            // takes the place of the old one; the check below wants 0640 on the result too.
            files.put("app.ini", row.before, 0640);
            files.setReadChunk(chunk);
            FileError why;
            EXPECT_EQ(IniDelSection("app.ini", row.section, &why), 0);
            EXPECT_EQ(why.failure, FileFailure::None);
            EXPECT_EQ(files.contents("app.ini"), row.after.value_or(row.before));
            EXPECT_EQ(files.mode("app.ini"), 0640);
            // The whole list of names is compared, so neither a temporary file nor a lock file may
            // remain.
            EXPECT_EQ(files.names(), std::vector<std::string>{"app.ini"});
            EXPECT_EQ(files.openDescriptors(), 0);
            EXPECT_EQ(files.heldLocks(), 0);
            if (!row.after) {
                EXPECT_EQ(files.calls(FsOp::CreateExclusive), 0) << "a temporary file for nothing";
            }
        }
    }
}

TEST(SectionRemover, NothingToRemoveNeedsNoWrite) {
    MemoryFiles files;
    ScopedFileServices installed(files);
    // A missing file and an empty file name both count as success: the section is not there
    // afterwards, which is what was asked for.
    EXPECT_EQ(IniDelSection("none.ini", "A"), 0);
    EXPECT_EQ(IniDelSection("", "A"), 0);
    EXPECT_TRUE(files.names().empty()) << "a missing file was created";

    // Neither a busy lock nor a name in the way of the temporary file
    // matters when the section is not there.
    files.put("app.ini", kThree);
    files.putOther("app.in$");
    files.failAlways(FsOp::Lock);
    // The answer is 0 although every lock call fails, so the search for the section must come
    // before the lock is taken.
    EXPECT_EQ(IniDelSection("app.ini", "D"), 0);
    EXPECT_EQ(files.contents("app.ini"), kThree);
}

TEST(SectionRemover, ThroughASymbolicLink) {
    MemoryFiles files;
    ScopedFileServices installed(files);
    files.put("app.ini", "[A]\r\n[B]\r\n");
    files.putLink("link.ini", "app.ini");
    // A rename onto link.ini would put a plain file in place of the link. The new content has to
    // go to app.ini, the file that the link names.
    EXPECT_EQ(IniDelSection("link.ini", "A"), 0);
    EXPECT_EQ(files.contents("app.ini"), "[B]\r\n");
    std::string target;
    EXPECT_TRUE(files.readLink("link.ini", target));  // the link stays a link
}

TEST(SectionRemover, FailuresLeaveTheFileUnchanged) {
    struct Row {
        const char* title;
        // Runs after app.ini has been put in place, so it can replace that file, occupy a name
        // that the removal needs, or make an operation fail.
        std::function<void(MemoryFiles&)> arrange;
        FileFailure why;
    };
    // The names follow from the file's name: the temporary file has '$' for the last character, so
    // app.ini gives app.in$, and the lock file adds ".lock" to that.
    const Row rows[] = {
        {"lock file cannot be made", [](MemoryFiles& f) { f.failAlways(FsOp::Lock); }, FileFailure::LockFailed},
        {"lock held elsewhere", [](MemoryFiles& f) { f.lockElsewhere("app.in$.lock"); }, FileFailure::LockTimedOut},
        {"lock name taken by a directory", [](MemoryFiles& f) { f.putOther("app.in$.lock"); },
         FileFailure::InTheWay},
        {"file cannot be opened", [](MemoryFiles& f) { f.putUnreadable("app.ini", kThree); },
         FileFailure::Unreadable},
        {"temporary name taken by a directory", [](MemoryFiles& f) { f.putOther("app.in$"); },
         FileFailure::InTheWay},
        {"temporary name taken by a file of a user who may not write the file",
         [](MemoryFiles& f) {
             f.put("app.in$", "planted\r\n");
             // The temporary name is held by a file of another owner. Such a file is reported as
             // being in the way and not taken over.
             f.setOwnerOf("app.in$", 1234);
         },
         FileFailure::InTheWay},
        {"temporary file cannot be made", [](MemoryFiles& f) { f.failAlways(FsOp::CreateExclusive); },
         FileFailure::WriteFailed},
        {"write fails", [](MemoryFiles& f) { f.failAlways(FsOp::Write); }, FileFailure::WriteFailed},
        {"rename fails", [](MemoryFiles& f) { f.failAlways(FsOp::Rename); }, FileFailure::WriteFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        MemoryFiles files;
        ScopedFileServices installed(files);
        files.put("app.ini", kThree);
        row.arrange(files);
        FileError why;
        EXPECT_EQ(IniDelSection("app.ini", "B", &why), -1);
        EXPECT_EQ(why.failure, row.why);
        EXPECT_EQ(files.contents("app.ini"), kThree);
        // In the InTheWay rows app.in$ may be what the row itself put there; in the other rows
        // only the call could have left it.
        EXPECT_FALSE(files.exists("app.in$") && row.why != FileFailure::InTheWay) << "temporary file left";
        EXPECT_EQ(files.openDescriptors(), 0);
        EXPECT_EQ(files.heldLocks(), 0);
    }

    // A name that names a directory: nothing is looked at or made.
    for (const char* name : {"data/", "data/.", ".."}) {
        SCOPED_TRACE(name);
        MemoryFiles files;
        ScopedFileServices installed(files);
        FileError why;
        // The file layer is empty here, so the refusal has to come from the form of the name
        // alone, and it differs from the 0 that a missing file gets.
        EXPECT_EQ(IniDelSection(name, "A", &why), -1);
        EXPECT_EQ(why.failure, FileFailure::NamesDirectory);
        EXPECT_TRUE(files.names().empty());
    }
}

// Putting '$' for the last character would give data.ini$ its own name back, and the temporary
// file would be the file itself. Such a name gets another '$' instead, data.ini$$.
TEST(SectionRemover, ANameEndingInDollarIsReplacedThroughOneMoreDollar) {
    MemoryFiles files;
    ScopedFileServices installed(files);
    files.put("data.ini$", kThree);
    EXPECT_EQ(IniDelSection("data.ini$", "A"), 0);
    EXPECT_NE(files.contents("data.ini$"), kThree);
    EXPECT_EQ(files.names(), std::vector<std::string>{"data.ini$"});
    EXPECT_EQ(files.calls(FsOp::Rename), 1);
}

// Any single file operation failing at any call: the answer is 0 and the
// section is gone, or -1 and the file is as it was. Never a temporary file
// left behind (a lock file whose removal failed may stay: the next save
// takes it over).
TEST(SectionRemover, EveryFailedOperation) {
    const std::string removed = "; top\r\n[A]\r\nx = 1\r\n\r\n[C]\r\nz = 3\r\n";
    // Goes through the operations by number up to the end marker, so a new one placed before
    // Count_ is covered without a change here.
    for (int op = 0; op < static_cast<int>(FsOp::Count_); ++op) {
        // Call n fails in round n. An operation that the removal never uses ends its loop in the
        // first round.
        for (int n = 1;; ++n) {
            SCOPED_TRACE("operation " + std::to_string(op) + " fails at call " + std::to_string(n));
            MemoryFiles files;
            ScopedFileServices installed(files);
            files.put("app.ini", kThree);
            // The file has 62 bytes, so reading it once takes nine reads of seven bytes, and a
            // read can fail in the middle of any section.
            files.setReadChunk(7);
            files.failNth(static_cast<FsOp>(op), n);
            const int result = IniDelSection("app.ini", "B");
            const bool hit = files.calls(static_cast<FsOp>(op)) >= n;
            // The answer decides which content is right; a mixture of the two is wrong either way.
            EXPECT_EQ(files.contents("app.ini"), result == 0 ? removed : kThree) << result;
            std::vector<std::string> names = files.names();
            std::erase(names, "app.in$.lock");
            EXPECT_EQ(names, std::vector<std::string>{"app.ini"});
            EXPECT_EQ(files.openDescriptors(), 0);
            EXPECT_EQ(files.heldLocks(), 0);
            // The failing call was never reached, so this was an undisturbed run, and it must have
            // succeeded.
            if (!hit) {
                EXPECT_EQ(result, 0);
                break;
            }
        }
    }
}

// The REXX function: its arguments and its answers.
TEST(SectionRemover, RexxArguments) {
    MemoryFiles files;
    ScopedFileServices installed(files);
    files.put("app.ini", kThree);
    SectionStore store;
    test::RecordingHost host;
    CallContext context{store, host};
    // The REXX arguments are the section and then the file, the reverse of the order that
    // IniDelSection takes.
    auto call = [&](std::vector<std::string_view> texts) { return iniDelSection(Args(std::move(texts)), context); };
    // Exactly two arguments are accepted; one, three and none give -5 before the file is touched.
    EXPECT_EQ(call({"B"}), -5);
    EXPECT_EQ(call({"B", "app.ini", "x"}), -5);
    EXPECT_EQ(call({}), -5);
    // Names are used whole: one that holds a NUL byte is refused, never cut.
    EXPECT_EQ(call({"B\0junk"sv, "app.ini"}), -5);
    EXPECT_EQ(call({"B", "app.ini\0/x"sv}), -5);
    EXPECT_EQ(files.contents("app.ini"), kThree);
    EXPECT_EQ(call({"B", "app.ini"}), 0);
    EXPECT_EQ(call({"B", "app.ini"}), 0);  // gone already
    EXPECT_EQ(files.contents("app.ini"), "; top\r\n[A]\r\nx = 1\r\n\r\n[C]\r\nz = 3\r\n");
    files.failAlways(FsOp::Rename);
    // Beyond the -1, the cause is left in the call's context, which is where the caller can learn
    // that the file was not written.
    EXPECT_EQ(call({"A", "app.ini"}), -1);
    EXPECT_EQ(context.failure.cause, FailureCause::FileNotWritten);
}

}  // namespace
}  // namespace quillet
