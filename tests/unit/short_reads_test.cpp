// The text layer over reads that deliver fewer bytes than asked (the file
// services promise no more). A byte-order mark split between reads must
// still be recognised, or the first section of the file is invisible and a
// save appends a second section of the same name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "unit/support/temp_dir.h"

namespace quillet {
namespace {

// The POSIX file services, with every read cut to at most `limit` bytes.
class ShortReads final : public FileServices {
public:
    // A limit of zero would turn each read into a request for no bytes, which a caller cannot tell
    // from the end of the file, so pass at least 1.
    explicit ShortReads(std::size_t limit) : limit_(limit) {}

    OpenStatus openRead(const std::string& path, int& fd) override { return real().openRead(path, fd); }
    long read(int fd, char* buffer, std::size_t size) override {
        // Only the request shrinks: with a limit of 3, a read of 4096 bytes asks the real service
        // for 3, and the count returned is its own. The caller must read again for the rest.
        return real().read(fd, buffer, size < limit_ ? size : limit_);
    }
    bool write(int fd, const char* data, std::size_t size) override { return real().write(fd, data, size); }
    bool sync(int fd) override { return real().sync(fd); }
    bool close(int fd) override { return real().close(fd); }
    bool queryLink(const std::string& path, FileInfo& info) override { return real().queryLink(path, info); }
    bool readLink(const std::string& path, std::string& target) override { return real().readLink(path, target); }
    int createExclusive(const std::string& path) override { return real().createExclusive(path); }
    bool setOwner(int fd, uid_t owner, gid_t group) override { return real().setOwner(fd, owner, group); }
    bool setMode(int fd, mode_t mode) override { return real().setMode(fd, mode); }
    bool rename(const std::string& from, const std::string& to) override { return real().rename(from, to); }
    bool remove(const std::string& path) override { return real().remove(path); }
    bool syncDirectory(const std::string& dir, int fd) override { return real().syncDirectory(dir, fd); }
    mode_t newFileMode() override { return real().newFileMode(); }
    bool queryPath(const std::string& path, FileInfo& info) override { return real().queryPath(path, info); }
    bool queryOpen(int fd, FileInfo& info) override { return real().queryOpen(fd, info); }
    bool mayFollowLink(const std::string& path) override { return real().mayFollowLink(path); }
    bool mayReplace(const std::string& path, const FileInfo& info) override {
        return real().mayReplace(path, info);
    }
    int openLockFile(const std::string& path, mode_t mode, bool& created) override {
        return real().openLockFile(path, mode, created);
    }
    LockStatus tryLock(int fd) override { return real().tryLock(fd); }
    bool touch(int fd) override { return real().touch(fd); }
    std::int64_t clockNs() override { return real().clockNs(); }
    void sleepNs(std::int64_t ns) override { real().sleepNs(ns); }

private:
    static FileServices& real() { return posixFileServices(); }
    std::size_t limit_;
};

class ShortReadsTest : public ::testing::Test {
protected:
    test::TempDir dir_;
};

TEST_F(ShortReadsTest, ByteOrderMarkSplitBetweenReads) {
    const std::string bom = "\xEF\xBB\xBF";
    // The mark is three bytes long. Limit 1 spreads it over three reads, 2 cuts it before its last
    // byte, 3 ends a read right after it, and 4 brings the bracket along. Limit 7 reaches the
    // carriage return of the first line, so its line feed comes with the next read.
    for (std::size_t limit : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE(limit);
        ShortReads reads(limit);
        // Declared after reads, so it is destroyed first, while the object it refers to still
        // exists.
        ScopedFileServices use(reads);
        const std::string path = dir_.file("app.ini");
        // Written afresh for each limit, since the pass before saved k=w to the same path.
        test::writeFile(path, bom + "[A]\r\nk=v\r\n[B]\r\n");

        SectionStore store;
        const int handle = IniOpenSection(store, path, "A");
        // Stops here on a failed open, before the result is narrowed and used as a handle.
        ASSERT_GT(handle, 0);
        std::string value;
        EXPECT_EQ(store.IniGetValue(static_cast<std::int16_t>(handle), "k", value), 0);
        EXPECT_EQ(value, "v");

        std::vector<std::string> names;
        EXPECT_EQ(IniListSections(path, names), 2);
        EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));

        ASSERT_EQ(store.IniSetKey(static_cast<std::int16_t>(handle), "k", "w"), 0);
        EXPECT_EQ(IniSaveSection(store, static_cast<std::int16_t>(handle)), 0);
        // The whole file is compared byte for byte: a lost or doubled mark, a second [A] at the
        // end or a damaged [B] would each show.
        EXPECT_EQ(test::readFile(path), bom + "[A]\r\nk=w\r\n[B]\r\n");
    }
}

}  // namespace
}  // namespace quillet
