// Text streams over the file services.
//
// Reading: lines end at LF; a line's end is LF or CR LF, and the last line
// may have none. A CR not followed by LF is an ordinary byte, the first
// Ctrl-Z byte (0x1A) ends the input, NUL bytes pass through. Lines are
// delivered whole, whatever their length, with their bytes as they stand in
// the file.
//
// Writing: bytes copied from the input go out as they were read, so a save
// keeps every line end of the lines it copies. New text gets the line end
// the writer is told to use (LF unless told otherwise). An output can be made
// only once it would differ from its input: until then nothing is written,
// and a save that changes nothing leaves the file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>

#include "inifile/callable_ref.h"
#include "inifile/file_services.h"

namespace quillet {

class TextWriter;
class NamePrefix;

// The size of the blocks in which lines are read and text is buffered for
// writing (0: the normal size). Tests make it small to reach the paths for
// lines longer than a block and for writes larger than the buffer.
void setTextBlockSizeForTest(std::size_t size) noexcept;
// Which scan passes over lines: the widest the processor has (AVX-512,
// AVX2), AVX2 at most, or the one that any processor of the family has, so
// that tests reach each of them where the processor has it.
enum class LineScanForTest : std::uint8_t { Widest, Wide, Narrow };
void setLineScanForTest(LineScanForTest scan) noexcept;

// The byte buffer of one stream: one block of 128 KiB, or more for a line
// longer than that. Blocks are kept for the next stream of the process, so
// that a function called in a loop does not take fresh memory from the
// system (and fault its pages in) on every call. Its bytes start undefined.
class StreamBuffer {
public:
    StreamBuffer();
    StreamBuffer(StreamBuffer&& other) noexcept;
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;
    StreamBuffer& operator=(StreamBuffer&&) = delete;
    ~StreamBuffer();

    [[nodiscard]] char* data() noexcept { return data_; }
    [[nodiscard]] const char* data() const noexcept { return data_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    char& operator[](std::size_t i) noexcept { return data_[i]; }
    const char& operator[](std::size_t i) const noexcept { return data_[i]; }
    // A larger buffer with the bytes of this one.
    void resize(std::size_t size);

private:
    void release() noexcept;

    char* data_;
    std::size_t size_;
    bool grown_ = false;  // malloc's memory, grown for a long line
};

enum class LineEnd : std::uint8_t { None, Lf, CrLf };

[[nodiscard]] constexpr std::string_view lineEndText(LineEnd end) noexcept {
    return end == LineEnd::CrLf ? std::string_view("\r\n", 2)
                                : end == LineEnd::Lf ? std::string_view("\n", 1) : std::string_view();
}

// One line as it stands in the file: its bytes without the line end, the
// line end, and where it begins. The views stay valid until the reader's
// next call.
struct Line {
    std::string_view body;
    LineEnd end = LineEnd::None;
    std::uint64_t offset = 0;

    // The line's bytes with its line end.
    [[nodiscard]] std::string_view raw() const noexcept {
        return std::string_view(body.data(), body.size() + lineEndText(end).size());
    }
};

class LineReader {
public:
    LineReader(FileServices& fs, int fd);

    // The next line; false at the end of the input.
    bool next(Line& line);

    // Moves to the next line whose first byte is '[' (after a byte-order mark
    // on the first line). Every byte passed over goes to `sink` when given.
    // false at the end of the input; otherwise next() delivers that line.
    bool skipToHeader(TextWriter* sink);

    // Passes over the lines whose first byte is none of `firstBytes` (the
    // reader stands at the start of a line: after next()). false at the end
    // of the input; otherwise next() delivers the first line not passed
    // over. An empty line's first byte is its line end; with
    // EmptyLines::PassOver, empty lines (nothing but their LF or CR LF) are
    // passed over whatever their first byte. With a `name`, a line that
    // begins with neither '[' nor a blank is passed over too when its first
    // bytes are not the name's (letters in either case): it cannot be a key
    // line of that name. Every byte passed over goes to `sink` when given.
    enum class EmptyLines : std::uint8_t { Deliver, PassOver };
    bool skipLinesNotStartingWith(std::string_view firstBytes, std::string_view name = {},
                                  TextWriter* sink = nullptr, EmptyLines emptyLines = EmptyLines::Deliver);

    // The bytes of the line at the reader (the reader stands at the start
    // of a line) as far as they are read: at least `want` of them, unless
    // the line or the input ends before; a view of the reader's buffer,
    // valid until its next call. The reader does not move. `want` is kept
    // within half a block, so that the buffer never grows for it.
    // `goesOn`: the line goes on past the view (no LF in it, and it holds
    // all that was wanted).
    [[nodiscard]] std::string_view peekLine(std::size_t want, bool& goesOn);
    // Passes over the line at the reader, as next() would deliver it, in
    // pieces: its first `skip` bytes (at most those peekLine() showed) go
    // nowhere, every later byte before its LF goes to `take`, and the
    // reader then stands at the next line. A line as long as the input
    // needs no more than a block of memory.
    void streamLine(std::size_t skip, const std::function<void(std::string_view)>& take);

    // Every remaining byte to `sink`.
    void copyRest(TextWriter& sink);

    // Passes over the rest of a section and the next header line, or to
    // the end of the input: as far as the open of a section reads (as
    // skipToHeader() and next() would). Each block read is looked at once,
    // for the next header and a Ctrl-Z together.
    void passRestOfSection();

    // The line that next() delivered last was the first line of the file.
    [[nodiscard]] bool lastWasFirstLine() const noexcept { return lastLineOffset_ == 0; }
    // A read failed; the input ended there.
    [[nodiscard]] bool failed() const noexcept { return failed_; }
    // The input ended at a Ctrl-Z byte: the file holds more than was read.
    [[nodiscard]] bool endedAtCtrlZ() const noexcept { return ctrlZ_; }
    // How the file's first line ends, once the reader has passed its end
    // (None before, and for a file without any line end).
    [[nodiscard]] LineEnd firstLineEnd() const noexcept { return firstLineEnd_; }
    // The bytes of the input passed so far (delivered or copied).
    [[nodiscard]] std::uint64_t consumed() const noexcept { return offset_; }

private:
    // Whether fill() looks for a Ctrl-Z in the bytes it reads, or leaves
    // that to its caller, which must then look for one in every byte it
    // passes (only passRestOfSection does).
    enum class CtrlZ : std::uint8_t { LookNow, LookLater };
    bool fill(CtrlZ ctrlZ = CtrlZ::LookNow);
    // The input ends at the Ctrl-Z at `ctrlZ`.
    void endAt(std::size_t ctrlZ) noexcept;
    [[nodiscard]] bool isLineStart(std::size_t i) const noexcept;
    // The line at the reader is passed over by its first bytes: its first
    // byte's kind (in `kinds`, a table of skipLinesNotStartingWith) says
    // that it is judged by the name, and it does not begin with `name`; or
    // it is an empty line that is passed over.
    [[nodiscard]] bool unlike(std::string_view name, const unsigned char* kinds) const noexcept;
    // From the reader on: the start of the first line after an LF that its
    // first bytes do not rule out (by `kinds`, a table of the line-start
    // kinds of skipLinesNotStartingWith, and `prefix`), end_ when an LF ends
    // what is read, npos when no such line starts.
    [[nodiscard]] std::size_t nextLineToJudge(const unsigned char* kinds, const NamePrefix& prefix) const noexcept;
    void consumeTo(std::size_t i, TextWriter* sink);

    FileServices& fs_;
    int fd_;
    StreamBuffer buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t scanned_ = 0;  // bytes after pos_ known to hold no LF
    unsigned long long offset_ = 0;  // file offset of buf_[pos_]
    unsigned long long lastLineOffset_ = ~0ULL;
    std::size_t bomLength_ = 0;
    bool bomKnown_ = false;
    char prevByte_ = '\n';  // the byte before buf_[pos_]; LF at the start
    bool eof_ = false;
    bool failed_ = false;
    bool ctrlZ_ = false;
    bool firstEndKnown_ = false;
    LineEnd firstLineEnd_ = LineEnd::None;
};

// The text of a line as the format judges it: without a byte-order mark
// when it is the file's first line, and up to its first NUL byte.
[[nodiscard]] std::string_view judgedText(std::string_view line, bool firstLine) noexcept;

class TextWriter {
public:
    // Creates the output once it is needed and writes into it the first
    // `prefix` bytes of the input (those that the output shares with it so
    // far); its descriptor, or -1 when that failed (the writer then fails).
    // It must outlive the writer.
    using Opener = CallableRef<int(std::uint64_t prefix)>;

    // Output into a file that is open already: every byte is written.
    TextWriter(FileServices& fs, int fd);
    // Output made only when it first differs from the input.
    TextWriter(FileServices& fs, Opener open);
    // The writer keeps its opener: a temporary one would be gone before
    // the writer calls it.
    template <typename Callable,
              typename = std::enable_if_t<!std::is_lvalue_reference_v<Callable> &&
                                          !std::is_same_v<std::decay_t<Callable>, Opener> &&
                                          std::is_invocable_r_v<int, Callable&, std::uint64_t>>>
    TextWriter(FileServices& fs, Callable&& open) = delete;

    // What each LF of new text becomes (LF unless told otherwise).
    void setLineEnd(LineEnd end) noexcept { lineEnd_ = end == LineEnd::CrLf ? LineEnd::CrLf : LineEnd::Lf; }
    [[nodiscard]] LineEnd lineEnd() const noexcept { return lineEnd_; }

    // New text.
    void text(std::string_view s);
    // Bytes of the input, as they stand at `offset` in it.
    void copy(std::uint64_t offset, const char* data, std::size_t size);
    void copyLine(const Line& line) {
        const std::string_view raw = line.raw();
        copy(line.offset, raw.data(), raw.size());
    }
    // Raw bytes that are no copy of the input.
    void raw(const char* data, std::size_t size);

    // The input ended after `size` bytes (more stood in the file when
    // `cut`): whatever of it the output did not copy makes the output differ.
    void inputEnded(std::uint64_t size, bool cut);
    // The output differs from the input (and exists).
    [[nodiscard]] bool changed() const noexcept { return changed_; }

    // Nothing written yet, or the last byte written ended a line.
    [[nodiscard]] bool atLineStart() const noexcept { return count_ == 0 || tail_[2] == '\n'; }
    // Nothing written yet, or only a byte-order mark.
    [[nodiscard]] bool empty() const noexcept;
    // The last line written is an empty line (with its line end).
    [[nodiscard]] bool endsWithEmptyLine() const noexcept;
    // Writes what is buffered; false when any write failed.
    [[nodiscard]] bool flush();

private:
    void put(const char* data, std::size_t size);
    void note(const char* data, std::size_t size) noexcept;
    void differ();

    FileServices& fs_;
    int fd_ = -1;
    Opener open_;
    StreamBuffer buf_;
    std::size_t used_ = 0;
    std::uint64_t shared_ = 0;  // bytes of the input the output repeats, while unchanged
    std::uint64_t count_ = 0;   // bytes of output, written or shared
    char tail_[3] = {0, 0, 0};  // its last three bytes
    LineEnd lineEnd_ = LineEnd::Lf;
    bool changed_ = false;
    bool failed_ = false;
};

}  // namespace quillet
