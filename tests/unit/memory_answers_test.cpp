// When memory runs out at any allocation of a call, the call answers -2
// (or a failure it met first) and never a success for what it did not do;
// it leaves no section of its own open and no descriptor behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "rexx/functions.h"
#include "unit/support/alloc_failure.h"
#include "unit/support/memory_files.h"
#include "unit/support/recording_host.h"
#include "unit/support/store_view.h"
#include "unit/support/temp_dir.h"

namespace quillet {
namespace {

using test::AllocationFailure;
using test::MemoryFiles;
using test::RecordingHost;

// Values and names longer than a short string's inline room, so that every
// copy of them takes an allocation.
const std::string kValue = "a value long enough to need memory of its own";
const std::string kFile = "settings.ini";
const std::string kBytes = "[Source]\nfirst key with a long name = " + kValue +
                           "\nsecond key with a long name = " + kValue + "\n[Other]\nk = 1\n";

// Runs `call` with the nth allocation failing, for n = 1, 2, ... until a
// run reaches no failing allocation; `check` judges each run (its answer,
// and whether the failure was hit).
void forEveryAllocation(const std::function<std::string()>& call,
                        const std::function<void(const std::string&, bool)>& check) {
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_LT(n, 5000);
        std::string answer;
        bool hit = false;
        {
            AllocationFailure fail(n);
            try {
                answer = call();
            } catch (const std::bad_alloc&) {
                answer = "-2";  // what the entry point answers
            }
            hit = fail.hit();
        }
        check(answer, hit);
        if (!hit || testing::Test::HasFailure()) {
            return;
        }
    }
}

std::string run(EntryFunction function, std::string_view name, CallContext& context,
                const std::vector<std::string>& texts) {
    std::vector<std::string_view> views(texts.begin(), texts.end());
    std::string result;
    (void)function(name, Args(std::move(views)), context, result);
    return result;
}

class MemoryAnswers : public testing::Test {
protected:
    MemoryFiles files;
    ScopedFileServices installed{files};
    SectionStore store;
    RecordingHost host;
    CallContext context{store, host};

    void SetUp() override { files.put(kFile, kBytes); }
    std::int16_t openSource() {
        const int h = IniOpenSection(store, kFile, "Source");
        EXPECT_GT(h, 0);
        return static_cast<std::int16_t>(h);
    }
};

TEST_F(MemoryAnswers, DeleteNeedsNoMemory) {
    // Whether or not the section's name index was built before (a delete
    // may be the first lookup by name), a delete with no memory at all
    // deletes.
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "index built" : "index not built");
        SectionStore fresh;
        const int h = IniOpenSection(fresh, kFile, "Source");
        ASSERT_GT(h, 0);
        const auto handle = static_cast<std::int16_t>(h);
        if (indexed) {
            ASSERT_NE(fresh.IniFindKey(handle, "second key with a long name"), nullptr);
        }
        int deleted = 0;
        {
            AllocationFailure everyOne(1);
            deleted = fresh.IniSetKey(handle, "FIRST KEY WITH A LONG NAME", std::nullopt);
        }
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(test::keysOf(fresh, handle),
                  (std::vector<test::KeyState>{{"second key with a long name", kValue, 0}}));
    }
}

TEST_F(MemoryAnswers, DelByHandleNeverAnswersZeroWithoutDeleting) {
    const std::int16_t h = openSource();
    forEveryAllocation(
        [&] {
            (void)store.IniSetKey(h, "first key with a long name", kValue);
            return run(&iniHandle, "IniDel", context, {"first key with a long name", std::to_string(h)});
        },
        [&](const std::string& answer, bool) {
            const bool gone = store.IniFindKey(h, "first key with a long name") == nullptr;
            EXPECT_TRUE(answer == "0" ? gone : answer == "-2") << answer;
        });
}

TEST_F(MemoryAnswers, DelSectionAnswersMinusTwoAndLeavesTheFileWhole) {
    // Out of memory at any allocation, the lock's included: -2 with the
    // file as it was, or 0 with the section removed.
    forEveryAllocation(
        [&] {
            files.put(kFile, kBytes);
            return run(&iniOther, "IniDelSection", context, {"Source", kFile});
        },
        [&](const std::string& answer, bool hit) {
            if (answer == "0") {
                EXPECT_EQ(files.contents(kFile), "[Other]\nk = 1\n");
            } else {
                EXPECT_TRUE(hit && answer == "-2") << answer;
                EXPECT_EQ(files.contents(kFile), kBytes);
            }
            EXPECT_EQ(files.names(), std::vector<std::string>{kFile});
        });
}

TEST_F(MemoryAnswers, GetAnswersMinusTwo) {
    const std::int16_t h = openSource();
    forEveryAllocation([&] { return run(&iniHandle, "IniGet", context, {"second key with a long name", std::to_string(h)}); },
                       [&](const std::string& answer, bool hit) {
                           EXPECT_TRUE(answer == kValue || (hit && answer == "-2")) << answer;
                       });
    forEveryAllocation([&] { return run(&iniHandle, "IniGet", context, {"second key with a long name", "Source", kFile}); },
                       [&](const std::string& answer, bool hit) {
                           EXPECT_TRUE(answer == kValue || (hit && answer == "-2")) << answer;
                           EXPECT_EQ(test::openHandles(store), (std::vector<int>{h}));
                       });
}

// IniCopy answers the target only when every key reached the file; after
// any other answer the file is as it was.
TEST_F(MemoryAnswers, CopyWritesAllKeysOrNothing) {
    const std::int16_t h = openSource();
    const std::string copied = "[Source]\nfirst key with a long name = " + kValue + "\nsecond key with a long name = " +
                               kValue + "\n[Other]\nk = 1\nfirst key with a long name = " + kValue +
                               "\nsecond key with a long name = " + kValue + "\n";
    forEveryAllocation(
        [&] {
            files.put(kFile, kBytes);
            return run(&iniOther, "IniCopy", context, {std::to_string(h), "Other", kFile});
        },
        [&](const std::string& answer, bool hit) {
            EXPECT_EQ(test::openHandles(store), (std::vector<int>{h}));
            EXPECT_EQ(files.openDescriptors(), 0);
            EXPECT_EQ(files.heldLocks(), 0);
            if (answer == "-1" || answer == "-2") {
                EXPECT_TRUE(hit);
                EXPECT_EQ(files.contents(kFile), kBytes);
            } else {
                EXPECT_GT(std::stoi(answer), 0) << answer;
                EXPECT_EQ(files.contents(kFile), copied);
            }
        });
}

TEST_F(MemoryAnswers, LoadAndEnumByNameCloseTheirSection) {
    for (const char* function : {"IniLoad", "IniEnum"}) {
        SCOPED_TRACE(function);
        const bool load = std::string_view(function) == "IniLoad";
        forEveryAllocation(
            [&] {
                return load ? run(&iniLoadRx, function, context, {"Source", kFile})
                            : run(&iniHandle, function, context, {"stem", "Source", kFile});
            },
            [&](const std::string& answer, bool hit) {
                EXPECT_EQ(store.firstSection(), nullptr);
                EXPECT_EQ(files.openDescriptors(), 0);
                if (!hit) {
                    EXPECT_NE(answer, "-2");
                }
            });
    }
}

TEST_F(MemoryAnswers, EnumByHandleAnswersMinusTwo) {
    const std::int16_t h = openSource();
    forEveryAllocation([&] { return run(&iniHandle, "IniEnum", context, {"stem", std::to_string(h)}); },
                       [&](const std::string& answer, bool hit) {
                           EXPECT_TRUE(answer == "2" || (hit && answer == "-2")) << answer;
                       });
}

// IniAdd answers 0 only when the entry was added (by name: and saved); after
// any other answer the section and the file are as they were.
TEST_F(MemoryAnswers, AddAddsOrAnswersAFailure) {
    const std::string key = "first key with a long name";
    const std::string added = "an added value long enough to need memory of its own";
    auto valuesIn = [&](const SectionStore& in, std::int16_t h) {
        std::vector<std::string> values;
        (void)in.IniVisitValues(h, key, [&](std::string_view v) { values.emplace_back(v); });
        return values;
    };
    const std::int16_t h = openSource();
    forEveryAllocation([&] { return run(&iniSetFunc, "IniAdd", context, {key, added, std::to_string(h)}); },
                       [&](const std::string& answer, bool hit) {
                           const std::vector<std::string> values = valuesIn(store, h);
                           if (answer == "0") {
                               EXPECT_EQ(values, (std::vector<std::string>{kValue, added}));
                           } else {
                               EXPECT_TRUE(hit);
                               EXPECT_EQ(answer, "-2");
                               EXPECT_EQ(values, (std::vector<std::string>{kValue}));
                           }
                           // Back to one entry, and the index unbuilt, for the next run.
                           store.IniCloseSection(h);
                           store.lendHandle(h);
                           EXPECT_EQ(IniOpenSection(store, kFile, "Source"), h);
                       });
    store.IniCloseSection(h);
    forEveryAllocation(
        [&] {
            files.put(kFile, kBytes);
            return run(&iniSetFunc, "IniAdd", context, {key, added, "Source", kFile});
        },
        [&](const std::string& answer, bool hit) {
            EXPECT_EQ(store.firstSection(), nullptr);
            EXPECT_EQ(files.openDescriptors(), 0);
            EXPECT_EQ(files.heldLocks(), 0);
            if (answer == "0") {
                SectionStore reread;
                const int again = IniOpenSection(reread, kFile, "Source");
                ASSERT_GT(again, 0);
                EXPECT_EQ(valuesIn(reread, static_cast<std::int16_t>(again)),
                          (std::vector<std::string>{kValue, added}));
            } else {
                EXPECT_TRUE(hit);
                EXPECT_TRUE(answer == "-1" || answer == "-2") << answer;
                EXPECT_EQ(files.contents(kFile), kBytes);
            }
        });
}

TEST_F(MemoryAnswers, GetAllClosesItsSectionAndAnswersTheCountOrMinusTwo) {
    const std::int16_t h = openSource();
    const std::vector<std::vector<std::string>> calls = {
        {"stem", "second key with a long name", std::to_string(h)},
        {"stem", "second key with a long name", "Source", kFile},
    };
    for (const std::vector<std::string>& args : calls) {
        SCOPED_TRACE(args[2]);
        forEveryAllocation(
            [&] { return run(&iniHandle, "IniGetAll", context, args); },
            [&](const std::string& answer, bool hit) {
                EXPECT_EQ(test::openHandles(store), (std::vector<int>{h}));
                EXPECT_EQ(files.openDescriptors(), 0);
                EXPECT_TRUE(answer == "1" || (hit && answer == "-2")) << answer;
            });
    }
}

// An IniOpen with the option lock that fails leaves no section open, no
// lock held and no descriptor behind; one that succeeds holds both until
// IniClose.
TEST_F(MemoryAnswers, OpenWithLockLeavesNothingHalfDone) {
    forEveryAllocation([&] { return run(&iniOpen, "IniOpen", context, {"Source", kFile, "lock"}); },
                       [&](const std::string& answer, bool hit) {
                           if (answer == "-2" || answer == "-1") {
                               EXPECT_TRUE(hit);
                               EXPECT_EQ(test::openHandles(store), std::vector<int>{});
                               EXPECT_EQ(files.heldLocks(), 0);
                           } else {
                               ASSERT_GT(std::stoi(answer), 0) << answer;
                               EXPECT_EQ(test::openHandles(store), std::vector<int>{std::stoi(answer)});
                               EXPECT_EQ(files.heldLocks(), 1);
                               EXPECT_EQ(run(&iniOther, "IniClose", context, {answer}), "0");
                               EXPECT_EQ(files.heldLocks(), 0);
                           }
                           EXPECT_EQ(files.openDescriptors(), 0);
                       });
    // Every number that a failed open took is free again, and none is
    // given out twice: the next opens get distinct numbers.
    const std::string first = run(&iniOpen, "IniOpen", context, {"Source", kFile});
    const std::string second = run(&iniOpen, "IniOpen", context, {"Other", kFile});
    EXPECT_NE(first, second);
    EXPECT_EQ(test::openHandles(store), (std::vector<int>{std::stoi(first), std::stoi(second)}));
}

// A set by handle that runs out of memory answers -2 and keeps the key as
// it was (an existing key its old value, an absent key absent), so a later
// save writes the file unchanged.
TEST_F(MemoryAnswers, FailedSetByHandleKeepsTheOldValue) {
    const std::string longer = kValue + ", and then some more so that it needs new memory";
    const std::string saved = kBytes;  // nothing changed: nothing is written
    struct Case {
        const char* name;
        std::string key;
    } cases[] = {
        {"existing key", "first key with a long name"},
        {"new key", "third key with a long name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (long n = 1;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            ASSERT_LT(n, 1000);
            files.put(kFile, kBytes);
            SectionStore fresh;
            CallContext freshContext{fresh, host};
            const int h = IniOpenSection(fresh, kFile, "Source");
            ASSERT_GT(h, 0);
            const std::vector<test::KeyState> before = test::keysOf(fresh, static_cast<std::int16_t>(h));
            std::string answer;
            bool hit = false;
            {
                AllocationFailure fail(n);
                try {
                    answer = run(&iniSetFunc, "IniSet", freshContext, {c.key, longer, std::to_string(h)});
                } catch (const std::bad_alloc&) {
                    answer = "-2";
                }
                hit = fail.hit();
            }
            if (answer == "0") {
                EXPECT_EQ(fresh.IniFindKey(static_cast<std::int16_t>(h), c.key)->value(), longer);
            } else {
                EXPECT_EQ(answer, "-2");
                EXPECT_TRUE(hit);
                EXPECT_EQ(test::keysOf(fresh, static_cast<std::int16_t>(h)), before);
                EXPECT_EQ(run(&iniOther, "IniSave", freshContext, {std::to_string(h)}), "0");
                EXPECT_EQ(files.contents(kFile), saved);
            }
            if (!hit || testing::Test::HasFailure()) {
                break;
            }
        }
    }
}

// The number of descriptors this process has open.
int openDescriptorCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++count;
        }
        ::closedir(dir);
    }
    return count;
}

TEST(MemoryAnswersRealFiles, NoDescriptorIsLeftOpen) {
    test::TempDir dir;
    const std::string path = dir.file(kFile);
    test::writeFile(path, kBytes);
    SectionStore store;
    RecordingHost host;
    CallContext context{store, host};
    const int before = openDescriptorCount();
    for (const char* function : {"IniGet", "IniSet", "IniDel", "IniEnumSections", "IniLoad"}) {
        SCOPED_TRACE(function);
        const std::string_view name(function);
        forEveryAllocation(
            [&] {
                if (name == "IniSet") {
                    return run(&iniSetFunc, name, context, {"k", kValue, "Other", path});
                }
                if (name == "IniEnumSections") {
                    return run(&iniEnumSect, name, context, {"S", path});
                }
                if (name == "IniLoad") {
                    return run(&iniLoadRx, name, context, {"Source", path});
                }
                return run(&iniHandle, name, context, {"k", "Other", path});
            },
            [&](const std::string&, bool) {
                EXPECT_EQ(store.firstSection(), nullptr);
                EXPECT_EQ(openDescriptorCount(), before);
            });
    }
}

}  // namespace
}  // namespace quillet
