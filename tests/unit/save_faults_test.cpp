// A change by section and file (IniSet, IniDel, IniCopy's target,
// IniDelSection) with any single file operation failing, at every call
// number: the call answers success and the file holds exactly the change,
// or it answers failure and the file is untouched, bits and owner included.
// Never a temporary file left, never a partly read section saved back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "inifile/file_services.h"
#include "rexx/functions.h"

namespace quillet {
namespace {

// The enumerators serve as indexes into the table in opName, so the two must keep the same order.
// A new operation needs a name there, an entry in the ops array of the test, and an override in
// FailNth that passes it to failNow; otherwise its failures go untried.
enum class Op {
    OpenRead, Read, Write, Sync, Close, QueryLink, ReadLink, Create,
    SetOwner, SetMode, Rename, Remove, SyncDirectory, Lock, TryLock, Touch, QueryPath, QueryOpen,
};

const char* opName(Op op) {
    // Indexed by the enumerator's position: Op::Write is 2 and gives "write".
    static const char* const names[] = {
        "openRead", "read",   "write",  "sync",   "close",         "queryLink", "readLink",
        "create",   "setOwner", "setMode", "rename", "remove", "syncDirectory", "lock",
        "tryLock",  "touch",    "queryPath", "queryOpen",
    };
    return names[static_cast<int>(op)];
}

// The real file services, but for the n-th call of one operation, which
// fails as the operating system would report it.
class FailNth final : public FileServices {
public:
    FailNth(Op op, int n) : op_(op), n_(n) {}
    // Tells whether the chosen call was reached at all. Counting goes on after the failure, so
    // with n_ = 2 and five calls calls_ ends at 5; hence >= and not ==.
    [[nodiscard]] bool hit() const { return calls_ >= n_; }

    // The injected failure opens nothing, and fd is set to -1 so that the caller holds no
    // descriptor it would have to close.
    OpenStatus openRead(const std::string& path, int& fd) override {
        if (failNow(Op::OpenRead)) {
            fd = -1;
            return OpenStatus::Failed;
        }
        return real().openRead(path, fd);
    }
    long read(int fd, char* buffer, std::size_t size) override {
        return failNow(Op::Read) ? -1 : real().read(fd, buffer, size);
    }
    // The && stops before the real write, so a failed call puts no bytes at all in the file. The
    // other one-line overrides work the same way: a call that is made to fail has no effect on
    // disk. Close is the exception.
    bool write(int fd, const char* data, std::size_t size) override {
        return !failNow(Op::Write) && real().write(fd, data, size);
    }
    bool sync(int fd) override { return !failNow(Op::Sync) && real().sync(fd); }
    bool close(int fd) override {
        // The failure is noted first and the real close is made regardless. Returning early would
        // leak a descriptor in each such run.
        bool failed = failNow(Op::Close);
        return real().close(fd) && !failed;  // the descriptor is gone either way
    }
    bool queryLink(const std::string& path, FileInfo& info) override {
        if (failNow(Op::QueryLink)) {
            // A caller that reads info despite the false answer sees default values, not what an
            // earlier query left there.
            info = FileInfo{};
            return false;
        }
        return real().queryLink(path, info);
    }
    bool readLink(const std::string& path, std::string& target) override {
        return !failNow(Op::ReadLink) && real().readLink(path, target);
    }
    int createExclusive(const std::string& path) override {
        return failNow(Op::Create) ? -1 : real().createExclusive(path);
    }
    bool setOwner(int fd, uid_t owner, gid_t group) override {
        return !failNow(Op::SetOwner) && real().setOwner(fd, owner, group);
    }
    bool setMode(int fd, mode_t mode) override { return !failNow(Op::SetMode) && real().setMode(fd, mode); }
    bool rename(const std::string& from, const std::string& to) override {
        return !failNow(Op::Rename) && real().rename(from, to);
    }
    bool remove(const std::string& path) override { return !failNow(Op::Remove) && real().remove(path); }
    bool syncDirectory(const std::string& dir, int fd) override {
        return !failNow(Op::SyncDirectory) && real().syncDirectory(dir, fd);
    }
    // Passed straight through: this call, mayFollowLink, mayReplace, clockNs and sleepNs have no
    // Op, so they are never made to fail. Time is real as well, so any wait in the code under test
    // takes its full length.
    mode_t newFileMode() override { return real().newFileMode(); }
    bool queryPath(const std::string& path, FileInfo& info) override {
        if (failNow(Op::QueryPath)) {
            info = FileInfo{};
            return false;
        }
        return real().queryPath(path, info);
    }
    bool queryOpen(int fd, FileInfo& info) override {
        if (failNow(Op::QueryOpen)) {
            info = FileInfo{};
            return false;
        }
        return real().queryOpen(fd, info);
    }
    bool mayFollowLink(const std::string& path) override { return real().mayFollowLink(path); }
    bool mayReplace(const std::string& path, const FileInfo& info) override {
        return real().mayReplace(path, info);
    }
    int openLockFile(const std::string& path, mode_t mode, bool& created) override {
        if (failNow(Op::Lock)) {
            created = false;
            // The failure is injected without a system call, so errno has to be set by hand;
            // otherwise a caller that looks at it would find a leftover value.
            errno = EIO;
            return -1;
        }
        return real().openLockFile(path, mode, created);
    }
    LockStatus tryLock(int fd) override {
        if (failNow(Op::TryLock)) {
            errno = ENOLCK;
            return LockStatus::Failed;
        }
        return real().tryLock(fd);
    }
    bool touch(int fd) override { return !failNow(Op::Touch) && real().touch(fd); }
    std::int64_t clockNs() override { return real().clockNs(); }
    void sleepNs(std::int64_t ns) override { real().sleepNs(ns); }

private:
    static FileServices& real() { return posixFileServices(); }
    // Calls of other operations stop at the first comparison and are not counted. The counter is
    // raised before it is compared, so n counts from 1, and exactly one call fails: with n_ = 2
    // the first succeeds, the second fails and the third succeeds again.
    bool failNow(Op op) { return op == op_ && ++calls_ == n_; }

    Op op_;
    int n_;
    int calls_ = 0;
};

// Stands in for the interpreter that a CallContext must refer to. It stores nothing: setting a
// variable answers 0, while fetching or dropping one answers 1 and leaves the output string alone.
class NoHost final : public RexxHost {
public:
    void registerFunction(const char*, const char*) override {}
    void deregisterFunction(const char*) override {}
    int setVariable(std::string_view, std::string_view) override { return 0; }
    int fetchVariable(std::string_view, std::string&) override { return 1; }
    int dropVariable(std::string_view) override { return 1; }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that can't be opened reads as an
    // empty string, which then fails the comparison with the expected text.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void spew(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the caller goes on to change its mode.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class SaveFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/quillet-save-faults.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ + "/app.ini";
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // The file as each run finds it: a section among others, with bits
    // (and, for a privileged process, an owner) that a save must keep.
    void writeFixture() {
        spew(file_, kOld);
        // Bits that differ from the 0644 a new file gets under the common umask of 022, so a save
        // that replaces the file without carrying them over shows up.
        ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(file_.c_str(), 1234, 2345), 0);
        }
    }

    std::string dir_;
    std::string file_;
    // The CRLF line ends and the blank line between the sections are part of the exact byte
    // comparison, so a save must keep them too.
    static constexpr const char* kOld = "[a]\r\nx = 1\r\nz = 3\r\n\r\n[b]\r\ny = 2\r\n";
};

TEST_F(SaveFaults, EveryFailedFileOperationLeavesTheFileWholeOrChangedAsAnswered) {
    struct Call {
        const char* name;
        // Makes the call; true when it answered success.
        std::function<bool(const std::string& file)> run;
        const char* changed;
    };
    const Call calls[] = {
        {"IniSet",
         [](const std::string& file) {
             // A new store for each run, so no section held in memory from an earlier run can hide
             // what is on disk.
             SectionStore store;
             NoHost host;
             CallContext context{store, host};
             std::string result;
             // Handled is expected even when a file operation fails: the failure is reported in
             // the result string as "-1", not in the status.
             EXPECT_EQ(iniSetFunc("INISET", Args({"x", "5", "a", file}), context, result),
                       EntryStatus::Handled);
             EXPECT_TRUE(result == "0" || result == "-1") << result;
             return result == "0";
         },
         "[a]\r\nx = 5\r\nz = 3\r\n\r\n[b]\r\ny = 2\r\n"},
        {"IniDel",
         [](const std::string& file) {
             SectionStore store;
             NoHost host;
             CallContext context{store, host};
             std::string result;
             EXPECT_EQ(iniHandle("INIDEL", Args({"z", "a", file}), context, result),
                       EntryStatus::Handled);
             EXPECT_TRUE(result == "0" || result == "-1") << result;
             return result == "0";
         },
         "[a]\r\nx = 1\r\n\r\n[b]\r\ny = 2\r\n"},
        {"IniCopy",
         [](const std::string& file) {
             SectionStore store;
             NoHost host;
             CallContext context{store, host};
             // The source section exists only in the store, under another file name. Its x
             // overwrites the target's x in place, z stays, and w, being new, goes after z and
             // before the blank line.
             IniSection* source = store.IniNewSection("elsewhere.ini", "s");
             EXPECT_NE(source, nullptr);
             const std::string handle = std::to_string(source->handle);
             EXPECT_EQ(store.IniSetKey(source->handle, "x", "7"), 0);
             EXPECT_EQ(store.IniSetKey(source->handle, "w", "9"), 0);
             std::string result;
             EXPECT_EQ(iniOther("INICOPY", Args({handle, "a", file}), context, result),
                       EntryStatus::Handled);
             // Success here is a number above zero, not "0" as in the other three calls.
             return std::atoi(result.c_str()) > 0;
         },
         "[a]\r\nx = 7\r\nz = 3\r\nw = 9\r\n\r\n[b]\r\ny = 2\r\n"},
        {"IniDelSection",
         [](const std::string& file) {
             SectionStore store;
             NoHost host;
             CallContext context{store, host};
             std::string result;
             // The section is given as "B" while the file has [b], so the match must ignore case.
             // The blank line before [b] belongs to what stays.
             EXPECT_EQ(iniOther("INIDELSECTION", Args({"B", file}), context, result), EntryStatus::Handled);
             EXPECT_TRUE(result == "0" || result == "-1") << result;
             return result == "0";
         },
         "[a]\r\nx = 1\r\nz = 3\r\n\r\n"},
    };
    const Op ops[] = {
        Op::OpenRead, Op::Read,   Op::Write,  Op::Sync,   Op::Close,         Op::QueryLink, Op::ReadLink,
        Op::Create,   Op::SetOwner, Op::SetMode, Op::Rename, Op::Remove, Op::SyncDirectory, Op::Lock,
        Op::TryLock,  Op::Touch,    Op::QueryPath, Op::QueryOpen,
    };
    for (const Call& call : calls) {
        for (Op op : ops) {
            // Has no upper bound: n grows until the call finishes with fewer than n uses of the
            // operation. With two reads, n = 1 and n = 2 each fail one, and n = 3 runs clean and
            // ends the loop.
            for (int n = 1;; ++n) {
                std::ostringstream trace;
                trace << call.name << ", " << opName(op) << " #" << n << " fails";
                SCOPED_TRACE(trace.str());
                // Written anew each time, since the run before may have changed the file.
                writeFixture();
                struct stat before {};
                ASSERT_EQ(::stat(file_.c_str(), &before), 0);
                FailNth services(op, n);
                bool answeredSuccess = false;
                {
                    ScopedFileServices scoped(services);
                    answeredSuccess = call.run(file_);
                }
                // Nothing failed in this run, so it doubles as the plain success case: the change
                // must be answered as done and be on disk. An operation the call never uses gets
                // here at n = 1.
                if (!services.hit()) {
                    EXPECT_TRUE(answeredSuccess) << "no failure, yet not done";
                    EXPECT_EQ(slurp(file_), call.changed);
                    break;
                }
                // Either answer is accepted after a failure, but the content must agree with it; a
                // mix of old and new text fails both ways.
                EXPECT_EQ(slurp(file_), answeredSuccess ? call.changed : kOld);
                struct stat after {};
                ASSERT_EQ(::stat(file_.c_str(), &after), 0);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(after.st_uid, before.st_uid);
                EXPECT_EQ(after.st_gid, before.st_gid);
                EXPECT_NE(::access((dir_ + "/app.in$").c_str(), F_OK), 0) << "temporary file left";
            }
        }
    }
}

}  // namespace
}  // namespace quillet
