// TextWriter::raw against a byte-by-byte model of its rule: a LF that does
// not follow a CR goes out as CR LF, every other byte as it is; the byte
// before the first byte of a raw piece is the last raw byte written, or none
// after text(). Random bytes rich in CR and LF, cut into random pieces (so
// that CR LF pairs and runs of 16 bytes straddle the cuts), some pieces
// written as text.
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

TEST(TextWriterRaw, MatchesTheByteRuleWhereverThePiecesAreCut) {
    const std::string alphabet("\r\n\r\nab\0[", 9);
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Random random(seed);
        // Up to three blocks of the writer, so that its buffer fills too.
        const unsigned length = seed % 10 == 0 ? 300000 + random.below(100000) : random.below(200);
        std::string bytes;
        for (unsigned i = 0; i < length; ++i) {
            // Long runs of CR LF lines, broken now and then.
            bytes.push_back(random.below(8) == 0 ? alphabet[random.below(9)] : "x=1\r\n"[i % 5]);
        }
        CaptureFiles files;
        TextWriter writer(files, 1);
        std::string expected;
        char before = '\0';
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t piece = std::min<std::size_t>(bytes.size() - at, 1 + random.below(40));
            const std::string part = bytes.substr(at, piece);
            if (random.below(6) == 0) {
                writer.text(part);
                for (char c : part) {
                    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
                }
                before = '\0';
            } else {
                writer.raw(part.data(), part.size());
                for (char c : part) {
                    expected += (c == '\n' && before != '\r') ? std::string("\r\n") : std::string(1, c);
                    before = c;
                }
            }
            at += piece;
        }
        ASSERT_TRUE(writer.flush());
        ASSERT_EQ(files.written, expected);
    }
}

TEST(TextWriterRaw, OnePieceOfABlockAndMore) {
    // A single raw piece longer than the writer's block, with a bare LF at
    // its first byte, in its middle and as its last byte.
    std::string bytes(300000, 'v');
    for (std::size_t i = 10; i < bytes.size(); i += 23) {
        bytes[i - 1] = '\r';
        bytes[i] = '\n';
    }
    bytes[0] = '\n';
    bytes[150001] = '\n';
    bytes.back() = '\n';
    std::string expected;
    char before = 'x';  // the last raw byte of the piece before
    for (char c : bytes) {
        expected += (c == '\n' && before != '\r') ? std::string("\r\n") : std::string(1, c);
        before = c;
    }
    CaptureFiles files;
    TextWriter writer(files, 1);
    writer.raw("x", 1);
    writer.raw(bytes.data(), bytes.size());
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(files.written, "x" + expected);
}

}  // namespace
}  // namespace quillet
