// The writers' lock: the process's share of it (one kernel lock per lock
// file, counted by every WriteLock of the process), the bound of a wait
// (only one holder for the whole bound makes it give up), and the lock file
// on a real file system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "inifile/file_replace.h"
#include "unit/support/memory_files.h"
#include "unit/support/temp_dir.h"

namespace quillet {
namespace {

using test::FsOp;
using test::MemoryFiles;

constexpr std::int64_t kSecond = 1'000'000'000;
const std::string kLockFile = "app.in$.lock";

class WriteLockTest : public ::testing::Test {
protected:
    MemoryFiles files;
    ScopedFileServices installed{files};
};

TEST_F(WriteLockTest, ProcessSharesOneKernelLockUntilItsLastHolderGoes) {
    files.put("app.ini", "[a]\r\n");
    WriteLock call = WriteLock::acquire("app.ini");
    ASSERT_TRUE(call.held());
    EXPECT_EQ(files.heldLocks(), 1);
    EXPECT_TRUE(files.exists(kLockFile));
    EXPECT_EQ(files.mode(kLockFile), 0200);  // the write bits of app.ini (0644)
    const int kernelAttempts = files.calls(FsOp::Lock);

    // A hold of the same file (and of one that shares its temporary name)
    // needs no kernel lock of its own.
    WriteLock held = WriteLock::hold("app.ini");
    WriteLock sibling = WriteLock::hold("app.inx");
    ASSERT_TRUE(held.held());
    ASSERT_TRUE(sibling.held());
    EXPECT_EQ(files.calls(FsOp::Lock), kernelAttempts);
    EXPECT_EQ(held.key(), call.key());
    EXPECT_EQ(sibling.key(), call.key());

    // Let go in any order: the kernel lock stays while one remains.
    call.release();
    EXPECT_FALSE(call.held());
    EXPECT_EQ(files.heldLocks(), 1);
    sibling = WriteLock();
    EXPECT_EQ(files.heldLocks(), 1);
    // A call while the process holds the file takes its turn at once.
    {
        WriteLock again = WriteLock::acquire("app.ini");
        EXPECT_TRUE(again.held());
        EXPECT_EQ(files.calls(FsOp::Lock), kernelAttempts);
    }
    EXPECT_EQ(files.heldLocks(), 1);
    held.release();
    held.release();  // twice is once
    EXPECT_EQ(files.heldLocks(), 0);
    EXPECT_FALSE(files.exists(kLockFile));
    EXPECT_EQ(files.openDescriptors(), 0);

    // Taken anew afterwards.
    WriteLock next = WriteLock::acquire("app.ini");
    EXPECT_TRUE(next.held());
    EXPECT_EQ(files.calls(FsOp::Lock), kernelAttempts + 1);
}

TEST_F(WriteLockTest, CoversTheFilesThatShareItsLockFile) {
    files.put("app.ini", "[a]\r\n");
    files.putLink("link.ini", "app.ini");
    WriteLock lock = WriteLock::hold("link.ini");
    ASSERT_TRUE(lock.held());
    EXPECT_TRUE(lock.covers("app.ini"));
    EXPECT_TRUE(lock.covers("app.inx"));
    EXPECT_TRUE(lock.covers("link.ini"));
    EXPECT_FALSE(lock.covers("other.ini"));
    EXPECT_FALSE(lock.covers(""));
    lock.release();
    EXPECT_FALSE(lock.covers("app.ini"));
}

TEST_F(WriteLockTest, SaveUnderAHeldLockTakesNoKernelLock) {
    files.put("app.ini", "[a]\r\nx = 1\r\n");
    WriteLock lock = WriteLock::hold("app.ini");
    ASSERT_TRUE(lock.held());
    const int kernelAttempts = files.calls(FsOp::Lock);
    FileError why;
    const int result = IniReplaceFile("app.ini", &lock, &why, true, [](InputFile*, TextWriter& out) {
        out.text("[a]\nx = 2\n");
        return out.flush() ? ProduceStatus::Ok : ProduceStatus::WriteFailed;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(files.contents("app.ini"), "[a]\nx = 2\n");
    EXPECT_EQ(files.calls(FsOp::Lock), kernelAttempts);
    // A save of the same file without the lock in hand takes its turn too:
    // the process holds the file, so it does not wait.
    EXPECT_EQ(IniReplaceFile("app.ini", nullptr, &why, true,
                             [](InputFile*, TextWriter&) { return ProduceStatus::Unchanged; }),
              0);
    EXPECT_EQ(files.calls(FsOp::Lock), kernelAttempts);
}

TEST_F(WriteLockTest, OneHolderForTheWholeBoundTimesOut) {
    files.put("app.ini", "[a]\r\n");
    files.lockElsewhere(kLockFile);
    const std::int64_t start = files.now();
    FileError why;
    WriteLock lock = WriteLock::acquire("app.ini", &why);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(why.failure, FileFailure::LockTimedOut);
    const std::int64_t waited = files.now() - start;
    EXPECT_GE(waited, WriteLock::kLockBound);
    EXPECT_LT(waited, WriteLock::kLockBound + kSecond / 10);
    EXPECT_EQ(files.openDescriptors(), 0);
    EXPECT_TRUE(files.exists(kLockFile));  // the holder's, left alone

    // The save answers -1 with the same reason, and the file is as it was.
    EXPECT_EQ(IniReplaceFile("app.ini", nullptr, &why, true,
                             [](InputFile*, TextWriter&) { return ProduceStatus::Ok; }),
              -1);
    EXPECT_EQ(why.failure, FileFailure::LockTimedOut);
    EXPECT_EQ(files.contents("app.ini"), "[a]\r\n");
}

TEST_F(WriteLockTest, ALockThatKeepsChangingHandsIsWaitedFor) {
    // Holders come and go for ten times the bound, each keeping the lock
    // for most of it, each with a new lock file: the wait ends when the
    // last one goes. One holder whose lock file is touched or written
    // meanwhile is still one holder: the wait ends at the bound.
    // (The touched row comes first and uses a file of its own: a lock let
    // go of after a contended wait gives others a turn by the clock.)
    for (const bool sameFile : {true, false}) {
        SCOPED_TRACE(sameFile ? "one holder, its lock file touched" : "a new lock file each time");
        MemoryFiles rowFiles;
        ScopedFileServices rowInstalled(rowFiles);
        rowFiles.put("app.ini", "[a]\r\n");
        rowFiles.lockElsewhere(kLockFile);
        const std::int64_t start = rowFiles.now();
        std::int64_t lastChange = start;
        rowFiles.onSleep = [&] {
            const std::int64_t now = rowFiles.now();
            if (now - start >= 10 * WriteLock::kLockBound) {
                rowFiles.unlockElsewhere(kLockFile);
                rowFiles.onSleep = nullptr;
            } else if (now - lastChange >= WriteLock::kLockBound * 9 / 10) {
                lastChange = now;
                if (sameFile) {
                    rowFiles.touchElsewhere(kLockFile);
                } else {
                    rowFiles.unlockElsewhere(kLockFile);
                    rowFiles.lockElsewhere(kLockFile);
                }
            }
        };
        FileError why;
        WriteLock lock = WriteLock::acquire("app.ini", &why);
        if (sameFile) {
            EXPECT_FALSE(lock.held());
            EXPECT_EQ(why.failure, FileFailure::LockTimedOut);
            EXPECT_LT(rowFiles.now() - start, WriteLock::kLockBound + kSecond);
            continue;
        }
        EXPECT_TRUE(lock.held());
        EXPECT_EQ(why.failure, FileFailure::None);
        EXPECT_GE(rowFiles.now() - start, 10 * WriteLock::kLockBound);
    }
}

TEST_F(WriteLockTest, WhatStandsAtTheLockName) {
    struct Row {
        const char* title;
        std::function<void(MemoryFiles&)> arrange;
        bool held;
        FileFailure failure;
        int error;
        Obstacle obstacle;
    };
    const Row rows[] = {
        // A file made by a writer that has not locked it yet: locked as it is.
        {"an unmarked lock file", [](MemoryFiles& f) { f.put(kLockFile, "", 0200); }, true, FileFailure::None,
         0, Obstacle::None},
        // A killed holder's file (marked): taken over, made anew, and
        // removed afterwards.
        {"a lock file left by a killed holder", [](MemoryFiles& f) { f.put(kLockFile, "1", 0200); }, true,
         FileFailure::None, 0, Obstacle::None},
        {"a directory", [](MemoryFiles& f) { f.putOther(kLockFile); }, false, FileFailure::InTheWay, 0,
         Obstacle::NotRegular},
        {"a symbolic link", [](MemoryFiles& f) { f.putLink(kLockFile, "victim"); }, false,
         FileFailure::InTheWay, 0, Obstacle::Link},
        {"the lock file cannot be made", [](MemoryFiles& f) { f.failNth(FsOp::Lock, 1); }, false,
         FileFailure::LockFailed, EIO, Obstacle::None},
        // Another user's lock file: nobody who may write the file holds it,
        // so it is not waited for, whether this process may open it or not.
        {"a lock file of another user that this process may not open",
         [](MemoryFiles& f) {
             f.putUnreadable(kLockFile, "");
             f.setOwnerOf(kLockFile, 1234);
         },
         false, FileFailure::InTheWay, 0, Obstacle::CannotOpen},
        {"a lock file of a user who may not write the file",
         [](MemoryFiles& f) {
             f.put(kLockFile, "", 0222);
             f.setOwnerOf(kLockFile, 1234);
         },
         false, FileFailure::InTheWay, 0, Obstacle::Foreign},
        // A writer's lock file that this process may not open: waited for
        // like any holder's, and taken once it is gone.
        {"a writer's lock file that this process may not open, gone after 5 s",
         [](MemoryFiles& f) {
             f.putUnreadable(kLockFile, "");
             const std::int64_t start = f.now();
             f.onSleep = [&f, start] {
                 if (f.now() - start >= 5 * kSecond) {
                     (void)f.remove(kLockFile);
                     f.onSleep = nullptr;
                 }
             };
         },
         true, FileFailure::None, 0, Obstacle::None},
        {"a writer's lock file that this process may not open, that stays",
         [](MemoryFiles& f) { f.putUnreadable(kLockFile, ""); }, false, FileFailure::LockTimedOut, 0,
         Obstacle::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        MemoryFiles rowFiles;
        ScopedFileServices rowInstalled(rowFiles);
        rowFiles.put("app.ini", "[a]\r\n");
        row.arrange(rowFiles);
        const std::vector<std::string> before = rowFiles.names();
        FileError why;
        {
            WriteLock lock = WriteLock::acquire("app.ini", &why);
            EXPECT_EQ(lock.held(), row.held);
        }
        if (row.failure == FileFailure::InTheWay) {
            EXPECT_EQ(rowFiles.calls(FsOp::Lock), 1) << "tried again: waited";
        }
        EXPECT_EQ(why.failure, row.failure);
        EXPECT_EQ(why.error, row.error);
        EXPECT_EQ(why.obstacle, row.obstacle);
        if (row.failure == FileFailure::InTheWay) {
            ASSERT_TRUE(why.path);
            EXPECT_EQ(*why.path, kLockFile);
        }
        EXPECT_EQ(rowFiles.openDescriptors(), 0);
        if (row.held) {
            EXPECT_EQ(rowFiles.names(), std::vector<std::string>{"app.ini"});
        } else {
            EXPECT_EQ(rowFiles.names(), before);
        }
    }
}

TEST_F(WriteLockTest, ASaveWhoseLockFileWasRemovedOrReplacedWritesNothing) {
    const std::function<void(MemoryFiles&)> changes[] = {
        [](MemoryFiles& f) { (void)f.remove(kLockFile); },
        [](MemoryFiles& f) {
            (void)f.remove(kLockFile);
            f.lockElsewhere(kLockFile);  // another writer's lock file now
        },
    };
    for (const auto& change : changes) {
        MemoryFiles rowFiles;
        ScopedFileServices rowInstalled(rowFiles);
        rowFiles.put("app.ini", "[a]\r\nx = 1\r\n");
        WriteLock lock = WriteLock::acquire("app.ini");
        ASSERT_TRUE(lock.held());
        change(rowFiles);
        FileError why;
        EXPECT_EQ(IniReplaceFile("app.ini", &lock, &why, true,
                                 [](InputFile*, TextWriter& out) {
                                     out.text("[a]\nx = 2\n");
                                     return out.flush() ? ProduceStatus::Ok : ProduceStatus::WriteFailed;
                                 }),
                  -1);
        EXPECT_EQ(why.failure, FileFailure::LockLost);
        ASSERT_TRUE(why.path);
        EXPECT_EQ(*why.path, kLockFile);
        EXPECT_EQ(rowFiles.contents("app.ini"), "[a]\r\nx = 1\r\n");
        EXPECT_FALSE(rowFiles.exists("app.in$"));
        EXPECT_EQ(rowFiles.calls(FsOp::Rename), 0);
    }
}

TEST_F(WriteLockTest, NamesOfDirectoriesAreRefusedBeforeAnythingIsTouched) {
    for (const char* name : {"data/", "data/.", "data/..", ".", ".."}) {
        SCOPED_TRACE(name);
        FileError why;
        EXPECT_FALSE(WriteLock::acquire(name, &why).held());
        EXPECT_EQ(why.failure, FileFailure::NamesDirectory);
        EXPECT_EQ(IniReplaceFile(name, nullptr, &why, true,
                                 [](InputFile*, TextWriter&) { return ProduceStatus::Ok; }),
                  -1);
        EXPECT_EQ(why.failure, FileFailure::NamesDirectory);
    }
    // A link whose text names a directory is refused the same way.
    files.putLink("link.ini", "data/");
    FileError why;
    EXPECT_FALSE(WriteLock::acquire("link.ini", &why).held());
    EXPECT_EQ(why.failure, FileFailure::NamesDirectory);
    EXPECT_EQ(files.calls(FsOp::Lock), 0);
    EXPECT_EQ(files.calls(FsOp::CreateExclusive), 0);
}

TEST_F(WriteLockTest, TemporaryNames) {
    EXPECT_EQ(temporaryNameOf("app.ini"), "app.in$");
    EXPECT_EQ(temporaryNameOf("app.in$"), "app.in$$");
    EXPECT_EQ(temporaryNameOf("/d/a$$"), "/d/a$$$");
    EXPECT_EQ(lockPlaceOf(files, "app.in$").path, "app.in$$.lock");
}

TEST_F(WriteLockTest, LinksThatTheKernelWouldNotFollowAreNotFollowed) {
    files.put("victim.ini", "[a]\r\nx = 1\r\n");
    files.putLink("planted.ini", "victim.ini");
    files.refuseLink("planted.ini");
    FileError why;
    WriteLock lock = WriteLock::acquire("planted.ini", &why);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(why.failure, FileFailure::Unreadable);
    EXPECT_EQ(why.error, EACCES);
    why = FileError{};
    EXPECT_EQ(IniReplaceFile("planted.ini", nullptr, &why, true,
                             [](InputFile*, TextWriter&) { return ProduceStatus::Ok; }),
              -1);
    EXPECT_EQ(why.failure, FileFailure::Unreadable);
    EXPECT_EQ(files.contents("victim.ini"), "[a]\r\nx = 1\r\n");
    EXPECT_EQ(files.names(), (std::vector<std::string>{"planted.ini", "victim.ini"}));

    files.refuseReplace("victim.ini");
    EXPECT_EQ(IniReplaceFile("victim.ini", nullptr, &why, true,
                             [](InputFile*, TextWriter&) { return ProduceStatus::Ok; }),
              -1);
    EXPECT_EQ(why.failure, FileFailure::WriteFailed);
    EXPECT_EQ(why.error, EACCES);
    EXPECT_EQ(files.names(), (std::vector<std::string>{"planted.ini", "victim.ini"}));
}

// The kernel side, on real files.
class WriteLockRealFiles : public ::testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(WriteLockRealFiles, LockFileExcludesOtherOpensAndGoesAfterwards) {
    FileServices& fs = posixFileServices();
    const std::string file = dir.file("app.ini");
    const std::string lockFile = dir.file("app.in$.lock");
    test::writeFile(file, "[a]\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    {
        WriteLock lock = WriteLock::acquire(file);
        ASSERT_TRUE(lock.held());
        struct stat st {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0220u);  // the write bits of app.ini
        EXPECT_EQ(st.st_size, 1);              // marked by its holder
        // Another open of the lock file (as another process would make)
        // cannot lock it meanwhile.
        bool created = true;
        const int other = fs.openLockFile(lockFile, 0200, created);
        ASSERT_GE(other, 0);
        EXPECT_FALSE(created);
        EXPECT_EQ(fs.tryLock(other), LockStatus::Busy);
        EXPECT_TRUE(fs.close(other));
        // A second spelling of the same file is the same lock.
        WriteLock same = WriteLock::hold(dir.path() + "/./app.inx");
        EXPECT_TRUE(same.held());
        EXPECT_EQ(same.key(), lock.key());
    }
    EXPECT_NE(::access(lockFile.c_str(), F_OK), 0) << "lock file left";

    // A lock file left behind by a killed save is taken over and removed.
    test::writeFile(lockFile, "1");
    {
        WriteLock lock = WriteLock::acquire(file);
        EXPECT_TRUE(lock.held());
    }
    EXPECT_NE(::access(lockFile.c_str(), F_OK), 0) << "lock file left";

    // Something else at the lock name fails at once and stays.
    ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0);
    FileError why;
    EXPECT_FALSE(WriteLock::acquire(file, &why).held());
    EXPECT_EQ(why.failure, FileFailure::InTheWay);
    EXPECT_EQ(why.obstacle, Obstacle::NotRegular);
    struct stat st {};
    ASSERT_EQ(::lstat(lockFile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(WriteLockRealFiles, ThreadsOfOneProcessTakeTurns) {
    const std::string file = dir.file("app.ini");
    test::writeFile(file, "[a]\r\n");
    int inside = 0;  // guarded by the lock alone
    std::atomic<int> overlaps{0};
    std::atomic<int> notHeld{0};
    auto worker = [&] {
        for (int i = 0; i < 200; ++i) {
            WriteLock lock = WriteLock::acquire(file);
            if (!lock.held()) {
                ++notHeld;
                continue;
            }
            if (++inside != 1) {
                ++overlaps;
            }
            std::this_thread::yield();
            --inside;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(worker);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(notHeld.load(), 0);
    EXPECT_NE(::access(dir.file("app.in$.lock").c_str(), F_OK), 0) << "lock file left";
}

// A lock that one thread holds (a locked handle's) keeps the process's other
// threads out until that thread lets it go; the holder's own further locks
// of the file are had at once.
TEST_F(WriteLockRealFiles, AHoldBelongsToItsThread) {
    const std::string file = dir.file("app.ini");
    test::writeFile(file, "[a]\r\n");
    WriteLock held = WriteLock::hold(file);
    ASSERT_TRUE(held.held());
    {
        WriteLock own = WriteLock::acquire(dir.file("app.inx"));
        EXPECT_TRUE(own.held());
    }
    std::atomic<bool> trying{false};
    std::atomic<bool> letGo{false};
    std::atomic<int> tooEarly{0};
    std::atomic<int> had{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            trying = true;
            WriteLock lock = WriteLock::acquire(file);
            if (lock.held()) {
                ++had;
                if (!letGo) {
                    ++tooEarly;
                }
            }
        });
    }
    while (!trying) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    EXPECT_EQ(had.load(), 0);
    letGo = true;
    held.release();
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(tooEarly.load(), 0);
    EXPECT_EQ(had.load(), 3);
    EXPECT_NE(::access(dir.file("app.in$.lock").c_str(), F_OK), 0) << "lock file left";
}

}  // namespace
}  // namespace quillet
