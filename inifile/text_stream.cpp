#include "inifile/text_stream.h"

#include <atomic>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillet {

namespace {

constexpr std::size_t kBlock = 128 * 1024;
constexpr char kCtrlZ = 0x1A;
constexpr char kBom[] = "\xEF\xBB\xBF";

// Spare blocks of kBlock bytes. A merge holds two streams at once (the file
// read and the file written); one more spare covers a caller that holds a
// section reader open meanwhile. A slot is taken and given back with one
// atomic exchange, so streams of different threads never share a block.
constexpr int kSpareBlocks = 3;
std::atomic<char*> spareBlocks[kSpareBlocks];

char* takeBlock() {
    for (std::atomic<char*>& slot : spareBlocks) {
        if (char* block = slot.exchange(nullptr, std::memory_order_acquire)) {
            return block;
        }
    }
    return new char[kBlock];
}

void giveBlock(char* block) noexcept {
    for (std::atomic<char*>& slot : spareBlocks) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, block, std::memory_order_release)) {
            return;
        }
    }
    delete[] block;
}

// The first LF in [data, end) that does not follow a CR (`before` is the
// byte before data), or end.
const char* findBareLf(const char* data, const char* end, char before) noexcept {
    if (data == end) {
        return end;
    }
    if (*data == '\n' && before != '\r') {
        return data;
    }
    const char* p = data + 1;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i prior = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
        const __m128i bare = _mm_andnot_si128(_mm_cmpeq_epi8(prior, cr), _mm_cmpeq_epi8(here, lf));
        if (const int mask = _mm_movemask_epi8(bare)) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == '\n' && p[-1] != '\r') {
            return p;
        }
    }
    return end;
}

std::size_t blockSize = kBlock;

}  // namespace

void setTextBlockSizeForTest(std::size_t size) noexcept { blockSize = size > 0 ? size : kBlock; }

// Only blocks of the normal size go back to the spares; a test's smaller
// blocks are freed.
StreamBuffer::StreamBuffer()
    : data_(blockSize == kBlock ? takeBlock() : new char[blockSize]), size_(blockSize) {}

StreamBuffer::StreamBuffer(StreamBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

StreamBuffer::~StreamBuffer() {
    if (data_ == nullptr) {
        return;
    }
    if (size_ == kBlock) {
        giveBlock(data_);
    } else {
        delete[] data_;
    }
}

void StreamBuffer::resize(std::size_t size) {
    std::unique_ptr<char[]> larger(new char[size]);
    std::memcpy(larger.get(), data_, size_ < size ? size_ : size);
    if (size_ == kBlock) {
        giveBlock(data_);
    } else {
        delete[] data_;
    }
    data_ = larger.release();
    size_ = size;
}

std::string_view judgedText(std::string_view line, bool firstLine) noexcept {
    if (firstLine && line.size() >= 3 && line.compare(0, 3, kBom) == 0) {
        line.remove_prefix(3);
    }
    if (const void* nul = std::memchr(line.data(), '\0', line.size())) {
        line = line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
    }
    return line;
}

LineReader::LineReader(FileServices& fs, int fd) : fs_(fs), fd_(fd) {}

bool LineReader::fill() {
    if (eof_) {
        return false;
    }
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    if (end_ == buf_.size()) {
        buf_.resize(buf_.size() * 2);  // a line longer than the buffer
    }
    const std::size_t start = end_;
    // A read may deliver fewer bytes than asked for: at the start of the
    // file, read on until the three bytes of a byte-order mark can be judged.
    do {
        long n = fs_.read(fd_, buf_.data() + end_, buf_.size() - end_);
        if (n <= 0) {
            eof_ = true;
            failed_ = n < 0;
            break;
        }
        end_ += static_cast<std::size_t>(n);
    } while (!bomKnown_ && offset_ == 0 && end_ < 3);
    if (end_ == start) {
        return false;
    }
    if (const void* z = std::memchr(buf_.data() + start, kCtrlZ, end_ - start)) {
        end_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_.data());
        eof_ = true;
    }
    if (!bomKnown_ && (offset_ + end_ >= 3 || eof_)) {
        bomKnown_ = true;
        if (offset_ == 0 && end_ >= 3 && std::memcmp(buf_.data(), kBom, 3) == 0) {
            bomLength_ = 3;
        }
    }
    return true;
}

bool LineReader::next(std::string_view& line) {
    for (;;) {
        char* start = buf_.data() + pos_;
        if (auto* lf = static_cast<char*>(std::memchr(start, '\n', end_ - pos_))) {
            std::size_t length = static_cast<std::size_t>(lf - start) + 1;
            std::size_t consumed = length;
            if (length >= 2 && lf[-1] == '\r') {
                lf[-1] = '\n';
                --length;
            }
            line = std::string_view(start, length);
            lastLineOffset_ = offset_;
            offset_ += consumed;
            pos_ += consumed;
            prevByte_ = '\n';
            return true;
        }
        if (eof_ || !fill()) {
            if (pos_ < end_) {
                line = std::string_view(buf_.data() + pos_, end_ - pos_);
                lastLineOffset_ = offset_;
                offset_ += end_ - pos_;
                prevByte_ = buf_[end_ - 1];
                pos_ = end_;
                return true;
            }
            return false;
        }
    }
}

bool LineReader::isLineStart(std::size_t i) const noexcept {
    unsigned long long at = offset_ + (i - pos_);
    if (at == 0 || (bomLength_ > 0 && at == bomLength_)) {
        return true;
    }
    char before = (i == pos_) ? prevByte_ : buf_[i - 1];
    return before == '\n';
}

void LineReader::consumeTo(std::size_t i, TextWriter* sink) {
    if (i == pos_) {
        return;
    }
    if (sink != nullptr) {
        sink->raw(buf_.data() + pos_, i - pos_);
    }
    prevByte_ = buf_[i - 1];
    offset_ += i - pos_;
    pos_ = i;
}

bool LineReader::skipToHeader(TextWriter* sink) {
    // A read may deliver fewer bytes than asked: read until the first
    // three bytes are in (or the input ended), so that a byte-order mark is
    // known before the first header is looked for.
    while (!bomKnown_ && offset_ == 0 && fill()) {
    }
    for (;;) {
        std::size_t from = pos_;
        while (from < end_) {
            auto* bracket = static_cast<char*>(std::memchr(buf_.data() + from, '[', end_ - from));
            if (bracket == nullptr) {
                break;
            }
            std::size_t i = static_cast<std::size_t>(bracket - buf_.data());
            if (isLineStart(i)) {
                consumeTo(i, sink);
                return true;
            }
            from = i + 1;
        }
        consumeTo(end_, sink);
        if (!fill()) {
            return false;
        }
    }
}

void LineReader::copyRest(TextWriter& sink) {
    do {
        consumeTo(end_, &sink);
    } while (fill());
}

TextWriter::TextWriter(FileServices& fs, int fd) : fs_(fs), fd_(fd) {}

void TextWriter::put(const char* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    if (used_ + size > buf_.size()) {
        if (!flush()) {
            return;
        }
        if (size > buf_.size()) {
            if (!failed_ && !fs_.write(fd_, data, size)) {
                failed_ = true;
            }
            lastByte_ = data[size - 1];
            return;
        }
    }
    std::memcpy(buf_.data() + used_, data, size);
    used_ += size;
    lastByte_ = data[size - 1];
}

void TextWriter::text(std::string_view s) {
    lastRaw_ = '\0';
    while (!s.empty()) {
        const void* lf = std::memchr(s.data(), '\n', s.size());
        if (lf == nullptr) {
            put(s.data(), s.size());
            return;
        }
        std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - s.data());
        put(s.data(), n);
        put("\r\n", 2);
        s.remove_prefix(n + 1);
    }
}

void TextWriter::raw(const char* data, std::size_t size) {
    // Nearly every LF of a file written by this library follows a CR: runs
    // of such lines go out with one copy, and only a bare LF splits them.
    const char* end = data + size;
    char before = lastRaw_;
    while (data < end) {
        const char* lf = findBareLf(data, end, before);
        if (lf == end) {
            put(data, static_cast<std::size_t>(end - data));
            lastRaw_ = end[-1];
            return;
        }
        put(data, static_cast<std::size_t>(lf - data));
        put("\r\n", 2);
        lastRaw_ = '\n';
        before = '\n';
        data = lf + 1;
    }
}

bool TextWriter::flush() {
    if (used_ > 0 && !failed_) {
        if (!fs_.write(fd_, buf_.data(), used_)) {
            failed_ = true;
        }
    }
    used_ = 0;
    return !failed_;
}

}  // namespace quillet
