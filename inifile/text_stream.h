// Text streams over the file services.
//
// Reading: the byte pair CR LF is delivered as one LF, a CR not followed by
// LF is an ordinary byte, the first Ctrl-Z byte (0x1A) ends the input, NUL
// bytes pass through. Lines end at LF; the last line may have none. Lines
// are delivered whole, whatever their length.
//
// Writing: every LF of text goes to the file as CR LF. Raw bytes of a text
// file being copied go out as reading and writing them as text would make
// them: CR LF stays, a bare LF becomes CR LF.
#pragma once

#include <cstddef>
#include <string_view>

#include "inifile/file_services.h"

namespace quillet {

class TextWriter;

// The size of the blocks in which lines are read and text is buffered for
// writing (0: the normal size). Tests make it small to reach the paths for
// lines longer than a block and for writes larger than the buffer.
void setTextBlockSizeForTest(std::size_t size) noexcept;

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
    char* data_;
    std::size_t size_;
};

class LineReader {
public:
    LineReader(FileServices& fs, int fd);

    // The next line, with its LF when it has one; the view stays valid until
    // the next call. false at the end of the input.
    bool next(std::string_view& line);

    // Moves to the next line whose first byte is '[' (after a byte-order mark
    // on the first line). Every byte passed over goes to `sink` when given.
    // false at the end of the input; otherwise next() delivers that line.
    bool skipToHeader(TextWriter* sink);

    // Every remaining byte to `sink`.
    void copyRest(TextWriter& sink);

    // The line that next() delivered last was the first line of the file.
    [[nodiscard]] bool lastWasFirstLine() const noexcept { return lastLineOffset_ == 0; }
    // A read failed; the input ended there.
    [[nodiscard]] bool failed() const noexcept { return failed_; }

private:
    bool fill();
    [[nodiscard]] bool isLineStart(std::size_t i) const noexcept;
    void consumeTo(std::size_t i, TextWriter* sink);

    FileServices& fs_;
    int fd_;
    StreamBuffer buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    unsigned long long offset_ = 0;  // file offset of buf_[pos_]
    unsigned long long lastLineOffset_ = ~0ULL;
    std::size_t bomLength_ = 0;
    bool bomKnown_ = false;
    char prevByte_ = '\n';  // the byte before buf_[pos_]; LF at the start
    bool eof_ = false;
    bool failed_ = false;
};

// The text of a line as the format judges it: without a byte-order mark
// when it is the file's first line, and up to its first NUL byte.
[[nodiscard]] std::string_view judgedText(std::string_view line, bool firstLine) noexcept;

class TextWriter {
public:
    TextWriter(FileServices& fs, int fd);

    void text(std::string_view s);
    void raw(const char* data, std::size_t size);

    // Nothing written yet, or the last byte written ended a line.
    [[nodiscard]] bool atLineStart() const noexcept { return lastByte_ == '\n'; }
    // Writes what is buffered; false when any write failed.
    [[nodiscard]] bool flush();

private:
    void put(const char* data, std::size_t size);

    FileServices& fs_;
    int fd_;
    StreamBuffer buf_;
    std::size_t used_ = 0;
    char lastByte_ = '\n';
    char lastRaw_ = '\0';
    bool failed_ = false;
};

}  // namespace quillet
