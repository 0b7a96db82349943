// The writer that makes its output only once it differs from its input,
// against a model: random runs of copies of the input (in place, or after
// a gap), new text and raw bytes. Whatever the pieces, the output is the
// model's bytes, and it is made (with the input's shared first bytes) if
// and only if those bytes differ from the input.
#include <gtest/gtest.h>

#include <string>

#include "inifile/text_stream.h"

namespace quillet {
namespace {

// File services that keep what is written to descriptor 1; nothing else.
class CaptureFiles final : public FileServices {
public:
    std::string written;

    OpenStatus openRead(const std::string&, int& fd) override {
        fd = -1;
        return OpenStatus::Failed;
    }
    long read(int, char*, std::size_t) override { return -1; }
    bool write(int fd, const char* data, std::size_t size) override {
        if (fd != 1) {
            return false;
        }
        written.append(data, size);
        return true;
    }
    bool sync(int) override { return true; }
    bool close(int) override { return true; }
    bool queryLink(const std::string&, FileInfo&) override { return false; }
    bool readLink(const std::string&, std::string&) override { return false; }
    int createExclusive(const std::string&) override { return -1; }
    bool setOwner(int, uid_t, gid_t) override { return false; }
    bool setMode(int, mode_t) override { return false; }
    bool rename(const std::string&, const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    bool syncDirectory(const std::string&, int) override { return false; }
    mode_t newFileMode() override { return 0644; }
    bool queryPath(const std::string&, FileInfo&) override { return false; }
    bool queryOpen(int, FileInfo&) override { return false; }
    bool mayFollowLink(const std::string&) override { return true; }
    bool mayReplace(const std::string&, const FileInfo&) override { return true; }
    int openLockFile(const std::string&, mode_t, bool&) override { return -1; }
    LockStatus tryLock(int) override { return LockStatus::Failed; }
    bool touch(int) override { return false; }
    std::int64_t clockNs() override { return 0; }
    void sleepNs(std::int64_t) override {}
};

class Random {
public:
    explicit Random(unsigned seed) : x_(seed) {}
    unsigned below(unsigned n) {
        x_ = x_ * 1664525u + 1013904223u;
        return (x_ >> 8) % n;
    }

private:
    unsigned x_;
};

TEST(TextWriterLazy, MakesItsOutputOnlyWhenItDiffers) {
    Random random(7);
    for (int round = 0; round < 2000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string input;
        const unsigned size = random.below(40);
        for (unsigned i = 0; i < size; ++i) {
            input.push_back("ab\r\n="[random.below(5)]);
        }
        CaptureFiles files;
        bool opened = false;
        const auto open = [&](std::uint64_t prefix) {
            opened = true;
            files.written.append(input, 0, prefix);
            return 1;
        };
        TextWriter writer(files, open);
        std::string expected;
        std::uint64_t at = 0;
        while (at < input.size()) {
            const unsigned what = random.below(10);
            const std::size_t n = 1 + random.below(static_cast<unsigned>(input.size() - at));
            if (what < 7) {
                writer.copy(at, input.data() + at, n);
                expected.append(input, at, n);
            } else if (what == 7) {
                // skipped: a gap in the copies
            } else if (what == 8) {
                writer.text("x\n");
                expected += "x\n";
                continue;
            } else {
                writer.raw("\r\n", 2);
                expected += "\r\n";
                continue;
            }
            at += n;
        }
        const bool cut = random.below(8) == 0;
        writer.inputEnded(input.size(), cut);
        EXPECT_TRUE(writer.flush());
        const bool differs = expected != input || cut;
        EXPECT_EQ(writer.changed(), differs);
        EXPECT_EQ(opened, differs);
        if (differs) {
            EXPECT_EQ(files.written, expected);
        }
    }
}

TEST(TextWriterLazy, AFailedOpenFailsTheWriter) {
    CaptureFiles files;
    const auto failing = [](std::uint64_t) { return -1; };
    TextWriter writer(files, failing);
    writer.copy(0, "a\n", 2);
    writer.text("b\n");
    EXPECT_TRUE(writer.changed());
    EXPECT_FALSE(writer.flush());
    EXPECT_EQ(files.written, "");
}

}  // namespace
}  // namespace quillet
