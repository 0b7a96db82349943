// A section away being saved: calls that only read it read it there, and
// calls that change or close it (or a read while it cannot be read there)
// wait until it is back.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inifile/ini_file.h"
#include "rexx/functions.h"
#include "unit/support/memory_files.h"
#include "unit/support/recording_host.h"
#include "unit/support/store_view.h"

namespace quillet {
namespace {

using test::MemoryFiles;
using test::RecordingHost;

class StoreAccessTest : public testing::Test {
protected:
    MemoryFiles files;
    ScopedFileServices installed{files};
    SectionStore store;
    SectionStore saving;  // where a save holds the section meanwhile
    RecordingHost host;
    std::mutex mutex;
    std::int16_t handle = 0;

    void SetUp() override {
        files.put("app.ini", "[S]\r\nk = v\r\nb = yes\r\n");
        const int h = IniOpenSection(store, "app.ini", "S");
        ASSERT_GT(h, 0);
        handle = static_cast<std::int16_t>(h);
    }

    CallContext context() {
        CallContext c{store, host};
        c.storeMutex = &mutex;
        return c;
    }
    std::string run(EntryFunction function, std::string_view name, std::vector<std::string> texts) {
        std::vector<std::string_view> views(texts.begin(), texts.end());
        CallContext c = context();
        std::string result;
        (void)function(name, Args(std::move(views)), c, result);
        return result;
    }
    // As IniSave moves the section away and back.
    void away(bool readable) {
        CallContext c = context();
        StoreAccess access(c, handle);
        ASSERT_TRUE(store.lendSection(saving, handle));
        access.markAway(handle, saving, readable && saving.indexSection(handle));
    }
    void back() {
        CallContext c = context();
        StoreAccess access(c);
        ASSERT_TRUE(store.adoptSection(saving, handle));
        access.markBack(handle);
    }
};

TEST_F(StoreAccessTest, ReadsOfASectionBeingSavedFindItInTheSave) {
    away(true);
    const std::string h = std::to_string(handle);
    EXPECT_EQ(run(&iniHandle, "IniGet", {"k", h}), "v");
    EXPECT_EQ(run(&iniHandle, "IniGet", {"missing", h, "", "fallback"}), "fallback");
    EXPECT_EQ(run(&iniHandle, "IniBool", {"b", h}), "1");
    EXPECT_EQ(run(&iniHandle, "IniEnum", {"stem", h}), "2");
    EXPECT_GT(std::stoi(run(&iniOther, "IniCopy", {h, "T", "copy.ini"})), 0);
    EXPECT_EQ(files.contents("copy.ini"), "[T]\nk = v\nb = yes\n");
    {
        CallContext c = context();
        StoreAccess read(c, handle, StoreAccess::Purpose::Read);
        EXPECT_EQ(&read.store(), &saving);
    }
    back();
    CallContext c = context();
    StoreAccess read(c, handle, StoreAccess::Purpose::Read);
    EXPECT_EQ(&read.store(), &store);
}

// A change made while the section is away would be lost or find no
// section (-1); it waits, and lands in the section once it is back. A read
// of a section that cannot be read where it is (its index could not be
// built) waits too, and never answers '' for a key that is there.
TEST_F(StoreAccessTest, ChangesAndUnreadableReadsWaitUntilTheSectionIsBack) {
    const std::string h = std::to_string(handle);
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "readable" : "not readable");
        away(readable);
        std::string set;
        std::string got;
        std::thread changer([&] { set = run(&iniSetFunc, "IniSet", {"k", "w", h}); });
        std::thread reader([&] { got = run(&iniHandle, "IniGet", {"b", h}); });
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        back();
        changer.join();
        reader.join();
        EXPECT_EQ(set, "0");
        EXPECT_EQ(got, "yes");
        EXPECT_EQ(test::keysOf(store, handle),
                  (std::vector<test::KeyState>{{"k", "w", 0}, {"b", "yes", 0}}));
        ASSERT_EQ(store.IniSetKey(handle, "k", "v"), 0);
    }
}

}  // namespace
}  // namespace quillet
