/*
 * Checks LineReader and TextWriter on files held in MemoryFiles. Most tests are tables of rows,
 * and the reader's rows are repeated with several read sizes, because a result must not depend on
 * where the input is cut. Two tests use generated input instead and compare a fast pass with a
 * slower way to the same answer: skipToHeader with next(), or a judgement line by line. Block size
 * and scan are set outside the reader, so a test that changes them puts them back at its end.
 */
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

// The rows about block edges are built from this number. If the streams' block size changes, this
// must follow, or those rows still pass but no longer meet an edge.
constexpr std::size_t kBlock = 128 * 1024;  // the streams' block size

// Read sizes that cut the input at every place: each row runs with each.
const std::size_t kChunks[] = {0, 1, 2, 3, 7};

// Reads "f" to its end and checks on the way that the lines join without gap or overlap: for
// "a\r\nb" the offsets must be 0 and 3.
std::vector<std::string> readLines(MemoryFiles& files, std::size_t chunk) {
    files.setReadChunk(chunk);
    int fd = -1;
    EXPECT_EQ(files.openRead("f", fd), OpenStatus::Ok);
    LineReader reader(files, fd);
    std::vector<std::string> lines;
    Line line;
    std::uint64_t offset = 0;
    while (reader.next(line)) {
        // A line is its bytes as they stand: its body, then its line end.
        EXPECT_EQ(line.offset, offset);
        EXPECT_EQ(line.raw().substr(line.body.size()), lineEndText(line.end));
        offset += line.raw().size();
        lines.emplace_back(line.raw());
    }
    // next() returns false at the end and on a read error alike; only failed() tells them apart.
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
    // A literal is split after \x1A where a hex digit follows, since the escape would take in the
    // c as well. The s suffix keeps the bytes behind a NUL, where a plain literal would end.
    const Row rows[] = {
        {"empty file", "", {}},
        {"CR LF stays with its line", "a\r\nb\r\n", {"a\r\n", "b\r\n"}},
        {"LF alone", "a\nb\n", {"a\n", "b\n"}},
        {"last line without LF", "a\nb", {"a\n", "b"}},
        {"lone CR is an ordinary byte", "a\rb\r\n\r", {"a\rb\r\n", "\r"}},
        {"CR CR LF", "\r\r\n", {"\r\r\n"}},
        {"LF CR", "\n\r", {"\n", "\r"}},
        {"Ctrl-Z ends the input", "a\nb\x1A" "c\nd\n", {"a\n", "b"}},
        {"Ctrl-Z first", "\x1A[A]\n", {}},
        {"CR before Ctrl-Z stays lone", "a\r\x1A\n", {"a\r"}},
        {"NUL bytes pass through", "a\0b\n\0\n"s, {"a\0b\n"s, "\0\n"s}},
        {"byte-order mark stays in the line", "\xEF\xBB\xBF[A]\n", {"\xEF\xBB\xBF[A]\n"}},
        {"high bytes", "\xA0\xFF\x80\n", {"\xA0\xFF\x80\n"}},
    };
    for (const Row& row : rows) {
        // Reads of one byte put CR and LF, and the three bytes of the mark, into separate reads; 0
        // sets no limit.
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(row.title) + ", reads of " + std::to_string(chunk));
            MemoryFiles files;
            files.put("f", row.bytes);
            EXPECT_EQ(readLines(files, chunk), row.lines);
        }
    }
}

TEST(LineReader, LinesLongerThanTheBlockComeWhole) {
    // Longer than two blocks (262144 bytes), so the line begins in one block and ends no earlier
    // than the third.
    const std::string longLine(300000, 'x');
    struct Row {
        const char* title;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // With kBlock - 1 bytes of y, the next byte is the last one of the first block. In one row
    // that is the CR, with its LF opening the second block; in another it is the LF itself.
    const Row rows[] = {
        {"300 KB line", "a\n" + longLine + "\r\nb", {"a\n", longLine + "\r\n", "b"}},
        {"300 KB last line without LF", longLine, {longLine}},
        {"CR at the end of a block, LF after it",
         std::string(kBlock - 1, 'y') + "\r\nz\n", {std::string(kBlock - 1, 'y') + "\r\n", "z\n"}},
        {"line ends exactly at the block", std::string(kBlock - 1, 'y') + "\nz",
         {std::string(kBlock - 1, 'y') + "\n", "z"}},
        {"Ctrl-Z past the first block", std::string(kBlock + 10, 'y') + "\x1A" "z\n",
         {std::string(kBlock + 10, 'y')}},
        // A line of megabytes, and a long line after it.
        {"5 MB line after shorter ones", std::string(5 << 20, 'w') + "\n" + longLine,
         {std::string(5 << 20, 'w') + "\n", longLine}},
        {"shorter line after a 5 MB one", "c\n" + std::string(200000, 'v'), {"c\n", std::string(200000, 'v')}},
    };
    for (const Row& row : rows) {
        // 4093 does not divide the block: 32 reads give 130976 bytes, 96 short of it, so the
        // limited reads do not line up with the block's end.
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
    // Two bytes a read make the first read deliver "a\n" whole, and the failing second read is the
    // one that would bring "b\n".
    files.setReadChunk(2);
    int fd = -1;
    ASSERT_EQ(files.openRead("f", fd), OpenStatus::Ok);
    files.failNth(FsOp::Read, 2);
    LineReader reader(files, fd);
    Line line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line.raw(), "a\n");
    EXPECT_FALSE(reader.next(line));
    // Only the second read is set to fail. A reader that tried again would get "b\n" from the
    // third, so this second false shows that the error is kept.
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(files.close(fd));
}

// skipToHeader finds the next line that begins with '[' (behind a
// byte-order mark on the first line), and copies what it passes, as
// copyRest does, byte for byte.
TEST(LineReader, SkipToHeaderAndCopyRest) {
    struct Row {
        const char* title;
        std::string bytes;
        std::string passed;  // copied before the header
        std::string header;  // the header line, as next() gives it
        std::string rest;    // copyRest after the header
    };
    // In the Ctrl-Z row neither the Ctrl-Z nor anything after it is copied. In the rows with a
    // mark on the first line, the mark belongs to the passed bytes and the header comes without
    // it.
    const Row rows[] = {
        {"header first", "[A]\nk=v\n", "", "[A]\n", "k=v\n"},
        {"lines before it", "x\r\ny\n;[c]\n[A]\r\nk\r=v\r\n", "x\r\ny\n;[c]\n", "[A]\r\n", "k\r=v\r\n"},
        {"'[' after a blank or a lone CR is no header", " [B]\nq\r[C]\n[A]\n", " [B]\nq\r[C]\n", "[A]\n", ""},
        {"byte-order mark before the first header", "\xEF\xBB\xBF[A]\nk=v", "\xEF\xBB\xBF", "[A]\n", "k=v"},
        {"byte-order mark alone is no line start later", "x\n\xEF\xBB\xBF[B]\n[A]\n", "x\n\xEF\xBB\xBF[B]\n",
         "[A]\n", ""},
        {"Ctrl-Z hides a header", "x\n\x1A[A]\n", "x\n", "", ""},
        {"no header", "a\nb", "a\nb", "", ""},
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
            // The search stops in front of the header, so that next() below can deliver it.
            const bool found = reader.skipToHeader(&writer);
            // Flushed before the file is compared, and before a second writer uses the same
            // descriptor; otherwise bytes still held back could be missing or come out of order.
            ASSERT_TRUE(writer.flush());
            EXPECT_EQ(files.contents("out"), row.passed);
            // An empty header in a row means that none is to be found.
            EXPECT_EQ(found, !row.header.empty());
            if (found) {
                Line line;
                ASSERT_TRUE(reader.next(line));
                EXPECT_EQ(line.raw(), row.header);
                TextWriter restWriter(files, out);
                reader.copyRest(restWriter);
                ASSERT_TRUE(restWriter.flush());
                // The second writer's bytes are appended behind the first one's, so the file now
                // holds both parts and lacks just the header line.
                EXPECT_EQ(files.contents("out"), row.passed + row.rest);
            }
            EXPECT_TRUE(files.close(in));
            EXPECT_TRUE(files.close(out));
        }
    }
}

// Where a reader stands and what it knows after passing the rest of a
// section, one way or the other, and the lines it then delivers.
struct AfterPass {
    // The reader's consumed() directly after the pass, before the remaining lines are read.
    std::uint64_t consumed = 0;
    // True when a Ctrl-Z ended the input, whether during the pass or in the lines after it.
    bool ctrlZ = false;
    std::vector<std::string> rest;
    bool operator==(const AfterPass&) const = default;
};

AfterPass passSection(MemoryFiles& files, std::size_t chunk, bool byPass) {
    files.setReadChunk(chunk);
    int fd = -1;
    EXPECT_EQ(files.openRead("f", fd), OpenStatus::Ok);
    LineReader reader(files, fd);
    Line line;
    EXPECT_TRUE(reader.next(line));  // the section's header
    // Both ways must end behind the next header. passRestOfSection goes there by itself, while
    // skipToHeader stops before the header and next() then takes that line. With no header left
    // there is nothing more to take.
    if (byPass) {
        reader.passRestOfSection();
    } else if (reader.skipToHeader(nullptr)) {
        EXPECT_TRUE(reader.next(line));
    }
    AfterPass after{reader.consumed(), reader.endedAtCtrlZ(), {}};
    while (reader.next(line)) {
        after.rest.emplace_back(line.raw());
    }
    // Joins the answer from just after the pass with the one at the end, so the comparison does
    // not depend on which way met the Ctrl-Z sooner.
    after.ctrlZ = after.ctrlZ || reader.endedAtCtrlZ();
    EXPECT_FALSE(reader.failed());
    EXPECT_TRUE(files.close(fd));
    return after;
}

// The pass over the rest of a section looks for the next header and for a
// Ctrl-Z in one search: it ends where skipToHeader and next end, with '['
// inside lines, Ctrl-Z before, in and after the next header line, and both
// at every place in the blocks.
TEST(LineReader, PassesTheRestOfASectionAsSkipToHeaderDoes) {
    // A fixed seed gives the same inputs on each run of a build, so the round named in a failure
    // can be repeated.
    std::uint32_t seed = 777;
    auto random = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short cycle, so they are shifted out
        // before the remainder is taken. n must not be 0.
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 40; ++round) {
        std::string input = "[S]\r\n";
        // One round in four is 300 KB, more than two blocks of the normal size. The others stay
        // below 3000 bytes and may be nothing but the header.
        const std::size_t size = random(4) == 0 ? 300 * 1024 : random(3000);
        while (input.size() < size) {
            switch (random(8)) {
                case 0: input += "[T]\n"; break;
                case 1: input += "k=[v]\r\n"; break;
                case 2: input += " [U]\n"; break;
                // The index stays below 6, so the literal's closing NUL is never picked. A run may
                // be empty, which makes an empty line, and a run of CR puts several before the LF.
                default: input += std::string(random(90), "ab =;\r"[random(6)]) + "\n"; break;
            }
        }
        if (random(2) == 0) {
            // The place is between 1 and the input's size: never before the first '[', so
            // passSection still finds a first line to read, and possibly at the very end.
            input.insert(random(static_cast<std::uint32_t>(input.size())) + 1, "\x1A");
        }
        for (std::size_t block : {std::size_t{0}, std::size_t{64}, std::size_t{1000}}) {
            setTextBlockSizeForTest(block);
            for (std::size_t chunk : {std::size_t{0}, std::size_t{7}}) {
                for (LineScanForTest scan : {LineScanForTest::Widest, LineScanForTest::Narrow}) {
                    setLineScanForTest(scan);
                    SCOPED_TRACE("round " + std::to_string(round) + ", block " + std::to_string(block) +
                                 ", reads of " + std::to_string(chunk) + ", scan " +
                                 std::to_string(static_cast<int>(scan)));
                    MemoryFiles files;
                    files.put("f", input);
                    // Each call opens "f" anew and so starts at its first byte; the two results
                    // must agree in all three fields.
                    EXPECT_EQ(passSection(files, chunk, true), passSection(files, chunk, false));
                }
            }
        }
    }
    // The checks above are of the EXPECT kind, which do not leave the test, so these resets are
    // reached after a failed one too.
    setLineScanForTest(LineScanForTest::Widest);
    setTextBlockSizeForTest(0);
}

// The lines that a pass over lines by their first bytes delivers from the
// file "f", read `chunk` bytes at a time; each comes whole, at its offset.
// The bytes passed over go to a sink ("passed"): every byte of the file
// that was not delivered, in order.
std::vector<std::string> deliveredLines(MemoryFiles& files, std::size_t chunk, std::string_view firstBytes,
                                        std::string_view name,
                                        LineReader::EmptyLines emptyLines = LineReader::EmptyLines::Deliver) {
    // Kept as the reference: offsets, delivered lines and passed bytes are all checked against
    // this copy.
    const std::string input = files.contents("f");
    files.setReadChunk(chunk);
    int fd = -1;
    EXPECT_EQ(files.openRead("f", fd), OpenStatus::Ok);
    const int out = files.createExclusive("passed");
    EXPECT_GE(out, 0);
    LineReader reader(files, fd);
    TextWriter sink(files, out);
    std::vector<std::string> delivered;
    std::string passed;
    std::uint64_t at = 0;
    Line line;
    // The skip stops in front of a wanted line and next() then delivers it; false from the skip
    // ends the loop.
    while (reader.skipLinesNotStartingWith(firstBytes, name, &sink, emptyLines) && reader.next(line)) {
        EXPECT_EQ(input.substr(line.offset, line.raw().size()), line.raw());
        delivered.emplace_back(line.raw());
        // What lies between two delivered lines must have gone to the sink. For "ab\nkx\r\nzz\n\n"
        // the line "kx\r\n" stands at 3, so "ab\n" is added and at becomes 7; the empty line at 10
        // then adds "zz\n".
        passed += input.substr(at, line.offset - at);
        at = line.offset + line.raw().size();
    }
    // The tail behind the last delivered line, or the whole input when no line was wanted.
    passed += input.substr(at);
    EXPECT_TRUE(sink.flush());
    EXPECT_EQ(files.contents("passed"), passed);
    EXPECT_FALSE(reader.failed());
    // Holds for inputs without a Ctrl-Z, which would end the input early; a new row must not
    // contain one.
    EXPECT_EQ(reader.consumed(), input.size());
    EXPECT_TRUE(files.close(fd));
    EXPECT_TRUE(files.close(out));
    // createExclusive refuses a name that exists, so without this a second call on the same files
    // would fail.
    EXPECT_TRUE(files.remove("passed"));
    return delivered;
}

// Lines whose first byte is not wanted are passed over; the others come
// whole, with their offsets, whatever the reads and the block size.
TEST(LineReader, SkipsLinesByTheirFirstByte) {
    struct Row {
        const char* label;
        std::string input;
        std::vector<std::string> delivered;
        std::string name;  // lines that begin otherwise are passed over too
    };
    const std::string longLine = "x" + std::string(40, 'y') + "\n";
    // In the row by name, "kx=1" has a wanted first byte but not the name, "key1" is too short for
    // it, and a NUL takes the place of the e in the line after that. All three are passed over,
    // while " key1" comes because it begins with a blank.
    const Row rows[] = {
        {"mixed", "ab\nkx\r\nzz\n\nk\n[h]\nK", {"kx\r\n", "\n", "k\n", "[h]\n", "K"}, ""},
        {"nothing wanted", "a\nb\nc", {}, ""},
        {"long lines passed over", longLine + "k=1\n" + longLine + longLine, {"k=1\n"}, ""},
        {"a long wanted line", longLine + "k" + std::string(50, 'v') + "\nz\n", {"k" + std::string(50, 'v') + "\n"}, ""},
        {"a NUL first byte", "\0k\nk\0\n"s, {"k\0\n"s}, ""},
        {"by name, either case; headers, blanks and empty lines always",
         "k1=a\nKEY12=b\nkey123=c\nkey1\nk\0y12\n\n[h]\n key1\nkx=1\nKey12"s,
         {"KEY12=b\n", "key123=c\n", "\n", "[h]\n", " key1\n", "Key12"}, "key12"},
        {"by name, the last line shorter than the name", "key12=1\nkey1", {"key12=1\n"}, "key12"},
    };
    // A block of 16 bytes makes the long lines, of 42 and 52 bytes, run over several blocks
    // without large inputs.
    setTextBlockSizeForTest(16);
    for (const Row& row : rows) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(std::string(row.label) + " / chunk " + std::to_string(chunk));
            MemoryFiles files;
            files.put("f", row.input);
            // The list holds both cases of k because first bytes are matched exactly. '\n' is in
            // it because an empty line begins with its own line end.
            EXPECT_EQ(deliveredLines(files, chunk, "kK[ \n", row.name), row.delivered);
        }
    }
    setTextBlockSizeForTest(0);
}

// The lines a pass over lines by their first bytes must deliver, judged one
// at a time: the first byte is wanted, and with a name the line begins with
// '[' or a blank, ends at once, or begins with the name (ASCII letters in
// either case); with EmptyLines::PassOver, no line with nothing but its line
// end.
std::vector<std::string> wantedLines(const std::string& input, const std::string& firstBytes,
                                     const std::string& name, LineReader::EmptyLines emptyLines) {
    // Folds A to Z only, independent of the locale; other bytes must match exactly.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::vector<std::string> wanted;
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t lf = input.find('\n', at);
        // A last line without LF runs to the end of the input. As at is below the size, a line has
        // at least one byte, and line[0] below is valid.
        const std::size_t end = lf == std::string::npos ? input.size() : lf + 1;
        const std::string line = input.substr(at, end - at);
        at = end;
        // The first byte is judged before the name, so a line that matches the name is still
        // dropped when its first byte is not in the list.
        if (firstBytes.find(line[0]) == std::string::npos ||
            (emptyLines == LineReader::EmptyLines::PassOver && (line == "\n" || line == "\r\n"))) {
            continue;
        }
        bool byName = name.empty() || std::string("[ \t\n\v\f\r").find(line[0]) != std::string::npos;
        // The length check keeps line[i] in range. The line end counts towards it: "key1\n" is as
        // long as "key12" and fails on its last byte instead.
        if (!byName && line.size() >= name.size()) {
            byName = true;
            for (std::size_t i = 0; i < name.size(); ++i) {
                byName = byName && fold(line[i]) == fold(name[i]);
            }
        }
        if (byName) {
            wanted.push_back(line);
        }
    }
    return wanted;
}

// Long inputs of lines that begin with the name, with near misses of it in
// every byte and either case, and with headers, blanks, comments and empty
// lines, at every length and place in the blocks: the pass delivers what the
// line-by-line judgement does, whatever the block and read sizes.
TEST(LineReader, SkipsLinesByNameAsJudgedLineByLine) {
    // Names of 0, 1, 5, 9 and 7 bytes, with capitals, digits and punctuation. The empty one
    // switches the test by name off.
    const std::string names[] = {"", "k", "key12", "Key100000", "a.b-c_9"};
    const std::string firstBytes = "[ \t\n\v\f\rkKaA";
    std::uint32_t seed = 12345;
    auto random = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (const std::string& name : names) {
        std::string input;
        // More than two blocks of the normal size, so lines also meet block edges where the block
        // size is left alone.
        while (input.size() < 300 * 1024) {
            std::string line;
            switch (random(9)) {
                case 0: line = name; break;
                case 1:
                    line = name;
                    for (char& c : line) {
                        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
                    }
                    break;
                case 2:
                    line = name;
                    if (!line.empty()) {
                        // Flips one of the low seven bits. Bit 5 turns a letter into its other
                        // case, which still matches, but makes '1' (0x31) into 0x11, which must
                        // not: a comparison that simply ignored that bit would be caught here.
                        line[random(static_cast<std::uint32_t>(line.size()))] ^= static_cast<char>(1 << random(7));
                    }
                    break;
                // A prefix of any length from nothing to the whole name: 0 to 5 bytes for "key12".
                case 3: line = name.substr(0, random(static_cast<std::uint32_t>(name.size() + 1))); break;
                // '[', blank, tab and CR must be delivered. ';' and \x1b are not among the first
                // bytes, though \x1b differs from '[' in a single bit.
                case 4: line = std::string("[ \t\r;\x1b").substr(random(6), 1) + "x"; break;
                case 5: line = ""; break;
                case 6: line = "Key" + std::to_string(random(1000000)); break;
                default: line = std::string(1, "kKaAzb;"[random(7)]); break;
            }
            // A run of length 0 is possible and needed: it leaves the name directly before its
            // line end, and turns the case with no text into a truly empty line. One line in four
            // may grow to 199 bytes more.
            line += std::string(random(4) == 0 ? random(200) : random(20), "=v \r"[random(4)]);
            input += line + (random(3) == 0 ? "\r\n" : "\n");
        }
        // For "key12" this is "ke", too short to match and with nothing behind it in the file. For
        // the names of 0 and 1 bytes it adds nothing, and the input ends with a line end.
        input += name.substr(0, name.size() / 2);  // a last line without its line end
        for (auto emptyLines : {LineReader::EmptyLines::Deliver, LineReader::EmptyLines::PassOver}) {
            // Worked out once for all the block sizes, read sizes and scans below, since none of
            // them may change the answer.
            const std::vector<std::string> wanted = wantedLines(input, firstBytes, name, emptyLines);
            for (std::size_t block : {std::size_t{0}, std::size_t{100}, std::size_t{1000}}) {
                setTextBlockSizeForTest(block);
                for (std::size_t chunk : {std::size_t{0}, std::size_t{7}, std::size_t{5000}}) {
                    for (LineScanForTest scan :
                         {LineScanForTest::Widest, LineScanForTest::Wide, LineScanForTest::Narrow}) {
                        setLineScanForTest(scan);
                        SCOPED_TRACE("name '" + name + "', block " + std::to_string(block) + ", reads of " +
                                     std::to_string(chunk) + ", scan " + std::to_string(static_cast<int>(scan)) +
                                     (emptyLines == LineReader::EmptyLines::PassOver ? ", empty lines passed" : ""));
                        MemoryFiles files;
                        files.put("f", input);
                        EXPECT_EQ(deliveredLines(files, chunk, firstBytes, name, emptyLines), wanted);
                    }
                }
            }
        }
        setLineScanForTest(LineScanForTest::Widest);
        setTextBlockSizeForTest(0);
    }
}

// The second argument says whether the line is the file's first. Only then is a byte-order mark
// taken off, and only when all three bytes are there. The text also stops at the first NUL, so a
// mark followed by a NUL leaves nothing, while a line end before any NUL stays.
TEST(LineReader, FirstLineIsKnownForTheByteOrderMark) {
    EXPECT_EQ(judgedText("\xEF\xBB\xBF[A]\n", true), "[A]\n");
    EXPECT_EQ(judgedText("\xEF\xBB\xBF[A]\n", false), "\xEF\xBB\xBF[A]\n");
    EXPECT_EQ(judgedText("\xEF\xBB[A]\n", true), "\xEF\xBB[A]\n");
    EXPECT_EQ(judgedText("k=a\0b\n"s, false), "k=a");
    EXPECT_EQ(judgedText("\xEF\xBB\xBF\0[A]"s, true), "");
}

TEST(LineReader, KnowsHowTheFirstLineEnds) {
    struct Row {
        std::string bytes;
        LineEnd end;
        bool ctrlZ;
    };
    // Only the first line counts, even when later ones end otherwise. A lone CR does not end it,
    // and in the last row the Ctrl-Z comes before the CR LF, so the line has no end at all.
    const Row rows[] = {
        {"", LineEnd::None, false},          {"[a]", LineEnd::None, false},
        {"[a]\nk=v\r\n", LineEnd::Lf, false}, {"[a]\r\nk=v\n", LineEnd::CrLf, false},
        {"\n\r\n", LineEnd::Lf, false},      {"\r\n", LineEnd::CrLf, false},
        {"a\rb\n", LineEnd::Lf, false},     {"a\x1A\r\n", LineEnd::None, true},
    };
    for (const Row& row : rows) {
        for (std::size_t chunk : kChunks) {
            SCOPED_TRACE(row.bytes + ", reads of " + std::to_string(chunk));
            MemoryFiles files;
            files.put("f", row.bytes);
            files.setReadChunk(chunk);
            int fd = -1;
            ASSERT_EQ(files.openRead("f", fd), OpenStatus::Ok);
            LineReader reader(files, fd);
            Line line;
            // Reads to the end on purpose: firstLineEnd() must still tell of the first line after
            // others have passed, and a Ctrl-Z has then been met.
            while (reader.next(line)) {
            }
            EXPECT_EQ(reader.firstLineEnd(), row.end);
            EXPECT_EQ(reader.endedAtCtrlZ(), row.ctrlZ);
            EXPECT_TRUE(files.close(fd));
        }
    }
}


TEST(TextWriter, NewTextTakesTheLineEndItIsGiven) {
    struct Row {
        const char* title;
        LineEnd end;
        std::vector<std::pair<bool, std::string>> pieces;  // true: text(), false: raw()
        std::string bytes;
    };
    // The same LF is treated differently by the two calls: with CrLf, text() turns "a\nb\n" into 6
    // bytes, while raw() leaves its LF alone.
    const Row rows[] = {
        {"text LF stays LF", LineEnd::Lf, {{true, "a\nb\n\n"}}, "a\nb\n\n"},
        {"text LF becomes CR LF", LineEnd::CrLf, {{true, "a\nb\n"}}, "a\r\nb\r\n"},
        {"text keeps CR and NUL", LineEnd::Lf, {{true, "a\rb\0c"s}}, "a\rb\0c"s},
        {"raw bytes go out as they are", LineEnd::CrLf, {{false, "a\r\nb\nc\r"}}, "a\r\nb\nc\r"},
        {"no line end given is LF", LineEnd::None, {{true, "x\n"}}, "x\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        MemoryFiles files;
        const int fd = files.createExclusive("out");
        TextWriter writer(files, fd);
        writer.setLineEnd(row.end);
        // Nothing has been written yet, and an empty output counts as the start of a line.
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

TEST(TextWriter, KnowsHowTheOutputEnds) {
    struct Row {
        std::string bytes;
        bool atLineStart;
        bool emptyLine;
        bool empty;
    };
    // A mark alone still counts as empty output, but not as a line start. "a\r\r\n" does not end
    // with an empty line: its first CR is an ordinary byte of the one line there is.
    const Row rows[] = {
        {"", true, false, true},           {"\xEF\xBB\xBF", false, false, true},
        {"a", false, false, false},        {"a\n", true, false, false},
        {"a\n\n", true, true, false},      {"a\r\n\r\n", true, true, false},
        {"\n", true, true, false},          {"\r\n", true, true, false},
        {"a\r\n", true, false, false},     {"a\r\r\n", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        MemoryFiles files;
        const int fd = files.createExclusive("out");
        TextWriter writer(files, fd);
        writer.raw(row.bytes.data(), row.bytes.size());
        // Asked before the flush, so the answers must come from the bytes handed over and not from
        // the file.
        EXPECT_EQ(writer.atLineStart(), row.atLineStart);
        EXPECT_EQ(writer.endsWithEmptyLine(), row.emptyLine);
        EXPECT_EQ(writer.empty(), row.empty);
        EXPECT_TRUE(writer.flush());
        EXPECT_TRUE(files.close(fd));
    }
}

TEST(TextWriter, WritesMoreThanItsBlockAndReportsAFailedWrite) {
    // 393221 bytes without any LF, so text() and raw() must give the same output for it, even with
    // CR LF set.
    const std::string big(3 * kBlock + 5, 'x');
    {
        MemoryFiles files;
        const int fd = files.createExclusive("out");
        TextWriter writer(files, fd);
        writer.setLineEnd(LineEnd::CrLf);
        writer.text("a\n");
        writer.text(big);
        writer.raw(big.data(), big.size());
        writer.text("\n");
        EXPECT_TRUE(writer.flush());
        EXPECT_EQ(files.contents("out"), "a\r\n" + big + big + "\r\n");
        EXPECT_TRUE(files.close(fd));
    }
    // Two big pieces and "end\n" make 786446 bytes, 14 more than six blocks, so that there are
    // enough writes for the third one to be reached.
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
        // Only one write was set to fail and later ones would succeed, so the writer itself has to
        // remember the failure.
        EXPECT_FALSE(writer.flush());  // the failure stays
        EXPECT_TRUE(files.close(fd));
    }
}

}  // namespace
}  // namespace quillet
