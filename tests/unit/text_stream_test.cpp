#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inifile/text_stream.h"
#include "unit/support/memory_files.h"

namespace quillet {
namespace {

using namespace std::string_literals;
using test::FsOp;
using test::MemoryFiles;

constexpr std::size_t kBlock = 128 * 1024;  // the streams' block size

// Read sizes that cut the input at every place: each row runs with each.
const std::size_t kChunks[] = {0, 1, 2, 3, 7};

std::vector<std::string> readLines(MemoryFiles& files, std::size_t chunk) {
    files.setReadChunk(chunk);
    int fd = -1;
    EXPECT_EQ(files.openRead("f", fd), OpenStatus::Ok);
    LineReader reader(files, fd);
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.next(line)) {
        lines.emplace_back(line);
    }
    EXPECT_FALSE(reader.failed());
    EXPECT_TRUE(files.close(fd));
    return lines;
}

TEST(LineReader, TextRules) {
    struct Row {
        const char* title;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"empty file", "", {}},
        {"CR LF reads as LF", "a\r\nb\r\n", {"a\n", "b\n"}},
        {"LF alone", "a\nb\n", {"a\n", "b\n"}},
        {"last line without LF", "a\nb", {"a\n", "b"}},
        {"lone CR is an ordinary byte", "a\rb\r\n\r", {"a\rb\n", "\r"}},
        {"CR CR LF", "\r\r\n", {"\r\n"}},
        {"LF CR", "\n\r", {"\n", "\r"}},
        {"Ctrl-Z ends the input", "a\nb\x1A" "c\nd\n", {"a\n", "b"}},
        {"Ctrl-Z first", "\x1A[A]\n", {}},
        {"CR before Ctrl-Z stays lone", "a\r\x1A\n", {"a\r"}},
        {"NUL bytes pass through", "a\0b\n\0\n"s, {"a\0b\n"s, "\0\n"s}},
        {"byte-order mark stays in the line", "\xEF\xBB\xBF[A]\n", {"\xEF\xBB\xBF[A]\n"}},
        {"high bytes", "\xA0\xFF\x80\n", {"\xA0\xFF\x80\n"}},
    };
    for (const Row& row : rows) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(row.title) + ", reads of " + std::to_string(chunk));
            MemoryFiles files;
            files.put("f", row.bytes);
            EXPECT_EQ(readLines(files, chunk), row.lines);
        }
    }
}

TEST(LineReader, LinesLongerThanTheBlockComeWhole) {
    const std::string longLine(300000, 'x');
    struct Row {
        const char* title;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"300 KB line", "a\n" + longLine + "\r\nb", {"a\n", longLine + "\n", "b"}},
        {"300 KB last line without LF", longLine, {longLine}},
        {"CR at the end of a block, LF after it",
         std::string(kBlock - 1, 'y') + "\r\nz\n", {std::string(kBlock - 1, 'y') + "\n", "z\n"}},
        {"line ends exactly at the block", std::string(kBlock - 1, 'y') + "\nz",
         {std::string(kBlock - 1, 'y') + "\n", "z"}},
        {"Ctrl-Z past the first block", std::string(kBlock + 10, 'y') + "\x1A" "z\n",
         {std::string(kBlock + 10, 'y')}},
    };
    for (const Row& row : rows) {
        for (std::size_t chunk : {std::size_t{0}, std::size_t{4093}}) {
            SCOPED_TRACE(std::string(row.title) + ", reads of " + std::to_string(chunk));
            MemoryFiles files;
            files.put("f", row.bytes);
            EXPECT_EQ(readLines(files, chunk), row.lines);
        }
    }
}

TEST(LineReader, ReadErrorEndsTheInput) {
    MemoryFiles files;
    files.put("f", "a\nb\nc\n");
    files.setReadChunk(2);
    int fd = -1;
    ASSERT_EQ(files.openRead("f", fd), OpenStatus::Ok);
    files.failNth(FsOp::Read, 2);
    LineReader reader(files, fd);
    std::string_view line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "a\n");
    EXPECT_FALSE(reader.next(line));
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(files.close(fd));
}

// skipToHeader finds the next line that begins with '[' (behind a
// byte-order mark on the first line), and copies what it passes, as
// copyRest does, with the line ends a text write would give them.
TEST(LineReader, SkipToHeaderAndCopyRest) {
    struct Row {
        const char* title;
        std::string bytes;
        std::string passed;  // copied before the header
        std::string header;  // the header line, as next() gives it
        std::string rest;    // copyRest after the header
    };
    const Row rows[] = {
        {"header first", "[A]\nk=v\n", "", "[A]\n", "k=v\r\n"},
        {"lines before it", "x\r\ny\n;[c]\n[A]\r\nk\r=v\r\n", "x\r\ny\r\n;[c]\r\n", "[A]\n", "k\r=v\r\n"},
        {"'[' after a blank or a lone CR is no header", " [B]\nq\r[C]\n[A]\n", " [B]\r\nq\r[C]\r\n", "[A]\n",
         ""},
        {"byte-order mark before the first header", "\xEF\xBB\xBF[A]\nk=v", "\xEF\xBB\xBF", "[A]\n", "k=v"},
        {"byte-order mark alone is no line start later", "x\n\xEF\xBB\xBF[B]\n[A]\n", "x\r\n\xEF\xBB\xBF[B]\r\n",
         "[A]\n", ""},
        {"Ctrl-Z hides a header", "x\n\x1A[A]\n", "x\r\n", "", ""},
        {"no header", "a\nb", "a\r\nb", "", ""},
    };
    for (const Row& row : rows) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(row.title) + ", reads of " + std::to_string(chunk));
            MemoryFiles files;
            files.put("f", row.bytes);
            files.setReadChunk(chunk);
            int in = -1;
            ASSERT_EQ(files.openRead("f", in), OpenStatus::Ok);
            const int out = files.createExclusive("out");
            ASSERT_GE(out, 0);
            LineReader reader(files, in);
            TextWriter writer(files, out);
            const bool found = reader.skipToHeader(&writer);
            ASSERT_TRUE(writer.flush());
            EXPECT_EQ(files.contents("out"), row.passed);
            EXPECT_EQ(found, !row.header.empty());
            if (found) {
                std::string_view line;
                ASSERT_TRUE(reader.next(line));
                EXPECT_EQ(line, row.header);
                TextWriter restWriter(files, out);
                reader.copyRest(restWriter);
                ASSERT_TRUE(restWriter.flush());
                EXPECT_EQ(files.contents("out"), row.passed + row.rest);
            }
            EXPECT_TRUE(files.close(in));
            EXPECT_TRUE(files.close(out));
        }
    }
}

TEST(LineReader, FirstLineIsKnownForTheByteOrderMark) {
    EXPECT_EQ(judgedText("\xEF\xBB\xBF[A]\n", true), "[A]\n");
    EXPECT_EQ(judgedText("\xEF\xBB\xBF[A]\n", false), "\xEF\xBB\xBF[A]\n");
    EXPECT_EQ(judgedText("\xEF\xBB[A]\n", true), "\xEF\xBB[A]\n");
    EXPECT_EQ(judgedText("k=a\0b\n"s, false), "k=a");
    EXPECT_EQ(judgedText("\xEF\xBB\xBF\0[A]"s, true), "");
}

TEST(TextWriter, LineEndsAndRawCopies) {
    struct Row {
        const char* title;
        std::vector<std::pair<bool, std::string>> pieces;  // true: text(), false: raw()
        std::string bytes;
    };
    const Row rows[] = {
        {"text LF becomes CR LF", {{true, "a\nb\n\n"}}, "a\r\nb\r\n\r\n"},
        {"text keeps CR and NUL", {{true, "a\rb\0c"s}}, "a\rb\0c"s},
        {"raw CR LF stays, bare LF gains CR", {{false, "a\r\nb\nc\r"}}, "a\r\nb\r\nc\r"},
        {"raw CR and LF in separate pieces", {{false, "a\r"}, {false, "\nb"}}, "a\r\nb"},
        {"raw LF after text", {{true, "x"}, {false, "\ny"}}, "x\r\ny"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        MemoryFiles files;
        const int fd = files.createExclusive("out");
        TextWriter writer(files, fd);
        EXPECT_TRUE(writer.atLineStart());
        for (const auto& [isText, piece] : row.pieces) {
            if (isText) {
                writer.text(piece);
            } else {
                writer.raw(piece.data(), piece.size());
            }
        }
        EXPECT_TRUE(writer.flush());
        EXPECT_EQ(files.contents("out"), row.bytes);
        EXPECT_TRUE(files.close(fd));
    }
}

TEST(TextWriter, KnowsWhetherALineIsOpen) {
    MemoryFiles files;
    const int fd = files.createExclusive("out");
    TextWriter writer(files, fd);
    writer.text("a");
    EXPECT_FALSE(writer.atLineStart());
    writer.text("\n");
    EXPECT_TRUE(writer.atLineStart());
    writer.raw("b\r", 2);
    EXPECT_FALSE(writer.atLineStart());
    EXPECT_TRUE(writer.flush());
    EXPECT_TRUE(files.close(fd));
}

TEST(TextWriter, WritesMoreThanItsBlockAndReportsAFailedWrite) {
    const std::string big(3 * kBlock + 5, 'x');
    {
        MemoryFiles files;
        const int fd = files.createExclusive("out");
        TextWriter writer(files, fd);
        writer.text("a\n");
        writer.text(big);
        writer.raw(big.data(), big.size());
        writer.text("\n");
        EXPECT_TRUE(writer.flush());
        EXPECT_EQ(files.contents("out"), "a\r\n" + big + big + "\r\n");
        EXPECT_TRUE(files.close(fd));
    }
    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE("write " + std::to_string(nth) + " fails");
        MemoryFiles files;
        const int fd = files.createExclusive("out");
        files.failNth(FsOp::Write, nth);
        TextWriter writer(files, fd);
        writer.text(big);
        writer.text(big);
        writer.text("end\n");
        EXPECT_FALSE(writer.flush());
        EXPECT_FALSE(writer.flush());  // the failure stays
        EXPECT_TRUE(files.close(fd));
    }
}

}  // namespace
}  // namespace quillet
