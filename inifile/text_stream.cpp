#include "inifile/text_stream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "store/section_store.h"

namespace quillet {

namespace {

constexpr std::size_t kBlock = 128 * 1024;
constexpr std::size_t kPage = 4096;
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
    // Page-aligned, so that reads land in it as they lie in the file's pages.
    return static_cast<char*>(::operator new(kBlock, std::align_val_t(kPage)));
}

void giveBlock(char* block) noexcept {
    for (std::atomic<char*>& slot : spareBlocks) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, block, std::memory_order_release)) {
            return;
        }
    }
    ::operator delete(block, std::align_val_t(kPage));
}

std::size_t blockSize = kBlock;
LineScanForTest scanForTest = LineScanForTest::Widest;

}  // namespace

void setTextBlockSizeForTest(std::size_t size) noexcept { blockSize = size > 0 ? size : kBlock; }

void setLineScanForTest(LineScanForTest scan) noexcept { scanForTest = scan; }

// Only blocks of the normal size go back to the spares; a test's smaller
// blocks are freed. A buffer grown for a long line lives in memory of
// malloc's, so that growing it again is a realloc: the system can then move
// its pages instead of copying every byte into fresh memory.
StreamBuffer::StreamBuffer()
    : data_(blockSize == kBlock ? takeBlock() : new char[blockSize]), size_(blockSize) {}

StreamBuffer::StreamBuffer(StreamBuffer&& other) noexcept
    : data_(other.data_), size_(other.size_), grown_(other.grown_) {
    other.data_ = nullptr;
    other.size_ = 0;
    other.grown_ = false;
}

StreamBuffer::~StreamBuffer() { release(); }

void StreamBuffer::release() noexcept {
    if (data_ == nullptr) {
        return;
    }
    if (grown_) {
        std::free(data_);
    } else if (size_ == kBlock) {
        giveBlock(data_);
    } else {
        delete[] data_;
    }
    data_ = nullptr;
}

void StreamBuffer::resize(std::size_t size) {
    if (grown_) {
        void* larger = std::realloc(data_, size);
        if (larger == nullptr) {
            throw std::bad_alloc();
        }
        data_ = static_cast<char*>(larger);
        size_ = size;
        return;
    }
    char* larger = static_cast<char*>(std::malloc(size));
    if (larger == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(larger, data_, size_ < size ? size_ : size);
    release();
    data_ = larger;
    size_ = size;
    grown_ = true;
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

bool LineReader::fill(CtrlZ ctrlZ) {
    if (eof_) {
        return false;
    }
    if (pos_ > 0) {
        // The bytes not yet passed go to where the next read then lands at
        // the same place in a page of memory as it reads in a page of the
        // file: the system copies whole pages faster (room allowing).
        const std::size_t held = end_ - pos_;
        std::size_t to = (offset_ - reinterpret_cast<std::uintptr_t>(buf_.data())) % kPage;
        if (to + held + kPage > buf_.size()) {
            to = 0;
        }
        std::memmove(buf_.data() + to, buf_.data() + pos_, held);
        pos_ = to;
        end_ = to + held;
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
    // The first line's end and a byte-order mark are judged on bytes looked
    // at for a Ctrl-Z.
    if (ctrlZ == CtrlZ::LookNow || !firstEndKnown_ || !bomKnown_) {
        if (const void* z = std::memchr(buf_.data() + start, kCtrlZ, end_ - start)) {
            endAt(static_cast<std::size_t>(static_cast<const char*>(z) - buf_.data()));
        }
    }
    if (!firstEndKnown_) {
        if (const void* lf = std::memchr(buf_.data() + start, '\n', end_ - start)) {
            const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - buf_.data());
            const char before = at > 0 ? buf_[at - 1] : prevByte_;
            const bool fileStart = at == 0 && offset_ == 0;
            firstLineEnd_ = before == '\r' && !fileStart ? LineEnd::CrLf : LineEnd::Lf;
            firstEndKnown_ = true;
        }
    }
    if (!bomKnown_ && (offset_ + end_ >= 3 || eof_)) {
        bomKnown_ = true;
        if (offset_ == 0 && end_ >= 3 && std::memcmp(buf_.data(), kBom, 3) == 0) {
            bomLength_ = 3;
        }
    }
    return true;
}

void LineReader::endAt(std::size_t ctrlZ) noexcept {
    end_ = ctrlZ;
    eof_ = true;
    ctrlZ_ = true;
}

bool LineReader::next(Line& line) {
    for (;;) {
        char* start = buf_.data() + pos_;
        // Bytes searched before the buffer was filled again are not
        // searched twice: a long line costs one pass.
        if (auto* lf = static_cast<char*>(std::memchr(start + scanned_, '\n', end_ - pos_ - scanned_))) {
            scanned_ = 0;
            const std::size_t length = static_cast<std::size_t>(lf - start);
            const bool crlf = length > 0 && lf[-1] == '\r';
            line.body = std::string_view(start, crlf ? length - 1 : length);
            line.end = crlf ? LineEnd::CrLf : LineEnd::Lf;
            line.offset = offset_;
            lastLineOffset_ = offset_;
            offset_ += length + 1;
            pos_ += length + 1;
            prevByte_ = '\n';
            return true;
        }
        scanned_ = end_ - pos_;
        if (eof_ || !fill()) {
            scanned_ = 0;
            if (pos_ < end_) {
                line.body = std::string_view(buf_.data() + pos_, end_ - pos_);
                line.end = LineEnd::None;
                line.offset = offset_;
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
        sink->copy(offset_, buf_.data() + pos_, i - pos_);
    }
    prevByte_ = buf_[i - 1];
    offset_ += i - pos_;
    pos_ = i;
    scanned_ = 0;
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

// The first bytes of a name (up to eight), with its letters folded to lower
// case: one compare of a word rules out most lines that do not begin with
// it. Folding sets bit 0x20 of the line's bytes where the name has a letter,
// which makes both cases of that letter equal and no other byte equal to it.
class NamePrefix {
public:
    explicit NamePrefix(std::string_view name) noexcept {
        const std::size_t size = name.size() < 8 ? name.size() : 8;
        unsigned char word[8] = {};
        unsigned char fold[8] = {};
        unsigned char mask[8] = {};
        for (std::size_t i = 0; i < size; ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            fold[i] = letter ? 0x20 : 0;
            word[i] = static_cast<unsigned char>(c | fold[i]);
            mask[i] = 0xFF;
        }
        std::memcpy(&word_, word, 8);
        std::memcpy(&fold_, fold, 8);
        std::memcpy(&mask_, mask, 8);
        size_ = size;
    }
    // How many of the name's bytes are compared (0 to 8).
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    // The name's byte at `i` (below size()) with the bit that folds it, when
    // a letter: a byte b is that byte, in either case, when (b | fold) == word.
    [[nodiscard]] unsigned char word(std::size_t i) const noexcept { return byteOf(word_, i); }
    [[nodiscard]] unsigned char fold(std::size_t i) const noexcept { return byteOf(fold_, i); }
    // The eight bytes at `p` do not begin with the name's first bytes.
    [[nodiscard]] bool rulesOut(const char* p) const noexcept {
        std::uint64_t line;
        std::memcpy(&line, p, 8);
        return ((line | fold_) & mask_) != word_;
    }

private:
    std::uint64_t word_ = 0;
    std::uint64_t fold_ = 0;
    std::uint64_t mask_ = 0;
    std::size_t size_ = 0;

    static unsigned char byteOf(std::uint64_t bytes, std::size_t i) noexcept {
        unsigned char each[8];
        std::memcpy(each, &bytes, 8);
        return each[i];
    }
};

namespace {

// What the first byte of a line says about it when lines are passed over.
enum LineStartKind : unsigned char {
    kPassOver = 0,
    kDeliver = 1,
    kJudgeByName = 2,         // delivered when the line begins with the name
    kDeliverUnlessEmpty = 3,  // a CR: delivered unless an LF follows it
};

// A header, or a line that begins with a blank or ends at once, is always
// delivered.
bool alwaysDelivered(char c) noexcept { return std::string_view("[ \t\n\v\f\r").find(c) != std::string_view::npos; }

// The bits of the LF bytes among the 64 at `p`.
inline std::uint64_t lineFeedBits(const char* p) noexcept {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    auto bits16 = [&](int i) noexcept {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf))));
    };
    return bits16(0) | bits16(1) << 16 | bits16(2) << 32 | bits16(3) << 48;
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
        bits |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    }
    return bits;
#endif
}

#if defined(__x86_64__)
// The same, 32 bytes at a time, on processors that have them.
__attribute__((target("avx2"))) inline std::uint64_t lineFeedBitsWide(const char* p) noexcept {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf))))
               << 32;
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"), always_inline)) inline __m256i loadWide(const char* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"), always_inline)) inline std::uint64_t wideBits(__m256i v) noexcept {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(v)));
}
#endif

// The line that starts at `start` (`end` when the bytes read end there) is
// worth judging whole: its first bytes do not rule it out.
__attribute__((always_inline)) inline bool worthJudging(const char* data, std::size_t start, std::size_t end,
                                                        const unsigned char* kinds,
                                                        const NamePrefix& prefix) noexcept {
    if (start == end) {
        return true;
    }
    const unsigned char kind = kinds[static_cast<unsigned char>(data[start])];
    if (kind == kJudgeByName) {
        return end - start < 8 || !prefix.rulesOut(data + start);
    }
    if (kind == kDeliverUnlessEmpty) {
        return end - start < 2 || data[start + 1] != '\n';
    }
    return kind == kDeliver;
}

// From `from` to `end`: the start of the first line after an LF that is
// worth judging whole (see nextLineToJudge).
template <std::uint64_t (*bitsOf)(const char*) noexcept>
__attribute__((always_inline)) inline std::size_t scanLineStarts(const char* data, std::size_t from, std::size_t end,
                                                                 const unsigned char* kinds,
                                                                 const NamePrefix& prefix) noexcept {
    auto worthJudging = [&](std::size_t start) noexcept {
        return quillet::worthJudging(data, start, end, kinds, prefix);
    };
    // The LF bytes are found 64 at a time, and only the byte after each is
    // looked at: a line passed over costs no call of its own.
    for (; from + 64 <= end; from += 64) {
        for (std::uint64_t bits = bitsOf(data + from); bits != 0; bits &= bits - 1) {
            const std::size_t start = from + static_cast<std::size_t>(__builtin_ctzll(bits)) + 1;
            if (worthJudging(start)) {
                return start;
            }
        }
    }
    while (const void* lf = std::memchr(data + from, '\n', end - from)) {
        const std::size_t start = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
        if (worthJudging(start)) {
            return start;
        }
        from = start;
    }
    return std::string_view::npos;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t scanLineStartsWide(const char* data, std::size_t from, std::size_t end,
                                                               const unsigned char* kinds,
                                                               const NamePrefix& prefix) noexcept {
    return scanLineStarts<lineFeedBitsWide>(data, from, end, kinds, prefix);
}

// The byte after each LF compared with a name's first byte and with its
// last two of the eight compared (`mid` and `last`), 32 lines at a time.
struct WideNameFilter {
    std::size_t mid, last;
    __m256i space, bracket, firstFold, firstWord, midFold, midWord, lastFold, lastWord;

    __attribute__((target("avx2"))) explicit WideNameFilter(const NamePrefix& prefix) noexcept
        : mid(prefix.size() > 1 ? prefix.size() - 2 : 0),
          last(prefix.size() - 1),
          space(_mm256_set1_epi8(' ')),
          bracket(_mm256_set1_epi8('[')),
          firstFold(_mm256_set1_epi8(static_cast<char>(prefix.fold(0)))),
          firstWord(_mm256_set1_epi8(static_cast<char>(prefix.word(0)))),
          midFold(_mm256_set1_epi8(static_cast<char>(prefix.fold(mid)))),
          midWord(_mm256_set1_epi8(static_cast<char>(prefix.word(mid)))),
          lastFold(_mm256_set1_epi8(static_cast<char>(prefix.fold(last)))),
          lastWord(_mm256_set1_epi8(static_cast<char>(prefix.word(last)))) {}

    // The lines that start at the 32 bytes at `p` and are not ruled out. A
    // line that begins with a space or any control byte is kept, a blank
    // among them.
    __attribute__((target("avx2"), always_inline)) std::uint64_t kept(const char* p) const noexcept {
        const __m256i first = loadWide(p);
        const __m256i blank = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(first, space), first),
                                              _mm256_cmpeq_epi8(first, bracket));
        const __m256i named = _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(first, firstFold), firstWord),
                             _mm256_cmpeq_epi8(_mm256_or_si256(loadWide(p + mid), midFold), midWord)),
            _mm256_cmpeq_epi8(_mm256_or_si256(loadWide(p + last), lastFold), lastWord));
        return wideBits(_mm256_or_si256(blank, named));
    }
};

// The same when lines are passed over by a name: the byte after each LF,
// and the bytes after it by `mid` and `last`, are compared with the name's
// bytes there (letters in either case), 32 lines at a time, and only a line
// that all three compares let through, or one that begins with '[' or a
// blank, is judged one by one. Every line that is worth judging is among
// those: its first bytes are the name's, or it is always delivered.
__attribute__((target("avx2"))) std::size_t scanNameStartsWide(const char* data, std::size_t from, std::size_t end,
                                                               const unsigned char* kinds,
                                                               const NamePrefix& prefix) noexcept {
    const WideNameFilter filter(prefix);
    const __m256i lf = _mm256_set1_epi8('\n');
    // Each round reads 64 bytes for the LFs and, for the lines after them,
    // up to 8 bytes further (the bytes the name's first eight are compared
    // with).
    for (; from + 72 <= end; from += 64) {
        const char* p = data + from;
        const std::uint64_t lines =
            wideBits(_mm256_cmpeq_epi8(loadWide(p), lf)) | wideBits(_mm256_cmpeq_epi8(loadWide(p + 32), lf)) << 32;
        if (lines == 0) {
            continue;
        }
        for (std::uint64_t left = lines & (filter.kept(p + 1) | filter.kept(p + 33) << 32); left != 0;
             left &= left - 1) {
            const std::size_t start = from + static_cast<std::size_t>(__builtin_ctzll(left)) + 1;
            if (worthJudging(data, start, end, kinds, prefix)) {
                return start;
            }
        }
    }
    return scanLineStarts<lineFeedBitsWide>(data, from, end, kinds, prefix);
}

// The same, 64 lines at a time, on processors that have AVX-512 for bytes.
__attribute__((target("avx512bw"))) std::size_t scanNameStartsWider(const char* data, std::size_t from,
                                                                    std::size_t end, const unsigned char* kinds,
                                                                    const NamePrefix& prefix) noexcept {
    const std::size_t last = prefix.size() - 1;
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i space = _mm512_set1_epi8(' ');
    const __m512i bracket = _mm512_set1_epi8('[');
    const __m512i firstFold = _mm512_set1_epi8(static_cast<char>(prefix.fold(0)));
    const __m512i firstWord = _mm512_set1_epi8(static_cast<char>(prefix.word(0)));
    const __m512i lastFold = _mm512_set1_epi8(static_cast<char>(prefix.fold(last)));
    const __m512i lastWord = _mm512_set1_epi8(static_cast<char>(prefix.word(last)));
    const std::size_t mid = last > 0 ? last - 1 : 0;
    const __m512i midFold = _mm512_set1_epi8(static_cast<char>(prefix.fold(mid)));
    const __m512i midWord = _mm512_set1_epi8(static_cast<char>(prefix.word(mid)));
    for (; from + 72 <= end; from += 64) {
        const char* p = data + from;
        const std::uint64_t lines = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p), lf);
        if (lines == 0) {
            continue;
        }
        const __m512i first = _mm512_loadu_si512(p + 1);
        const std::uint64_t blank = _mm512_cmple_epu8_mask(first, space) | _mm512_cmpeq_epi8_mask(first, bracket);
        const std::uint64_t named =
            _mm512_cmpeq_epi8_mask(_mm512_or_si512(first, firstFold), firstWord) &
            _mm512_cmpeq_epi8_mask(_mm512_or_si512(_mm512_loadu_si512(p + 1 + mid), midFold), midWord) &
            _mm512_cmpeq_epi8_mask(_mm512_or_si512(_mm512_loadu_si512(p + 1 + last), lastFold), lastWord);
        for (std::uint64_t left = lines & (blank | named); left != 0; left &= left - 1) {
            const std::size_t start = from + static_cast<std::size_t>(__builtin_ctzll(left)) + 1;
            if (worthJudging(data, start, end, kinds, prefix)) {
                return start;
            }
        }
    }
    return scanLineStartsWide(data, from, end, kinds, prefix);
}

bool widerScan() noexcept {
    static const bool wider = (__builtin_cpu_init(), __builtin_cpu_supports("avx512bw") != 0);
    return wider && scanForTest == LineScanForTest::Widest;
}

bool wideScan() noexcept {
    static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
    return wide && scanForTest != LineScanForTest::Narrow;
}
#endif

}  // namespace

std::size_t LineReader::nextLineToJudge(const unsigned char* kinds, const NamePrefix& prefix) const noexcept {
#if defined(__x86_64__)
    if (prefix.size() > 0 && widerScan()) {
        return scanNameStartsWider(buf_.data(), pos_, end_, kinds, prefix);
    }
    if (wideScan()) {
        return prefix.size() > 0 ? scanNameStartsWide(buf_.data(), pos_, end_, kinds, prefix)
                                 : scanLineStartsWide(buf_.data(), pos_, end_, kinds, prefix);
    }
#endif
    return scanLineStarts<lineFeedBits>(buf_.data(), pos_, end_, kinds, prefix);
}

namespace {

// The first '[' or Ctrl-Z from `from` to `end`; `end` when there is none.
std::size_t findHeaderByteNarrow(const char* data, std::size_t from, std::size_t end) noexcept {
    auto at = [data](const void* found) { return static_cast<std::size_t>(static_cast<const char*>(found) - data); };
    const void* bracket = std::memchr(data + from, '[', end - from);
    const std::size_t upTo = bracket != nullptr ? at(bracket) : end;
    const void* z = std::memchr(data + from, kCtrlZ, upTo - from);
    return z != nullptr ? at(z) : upTo;
}

#if defined(__x86_64__)
// The same, both bytes looked for in one pass of 64 bytes at a time.
__attribute__((target("avx512bw"))) std::size_t findHeaderByteWider(const char* data, std::size_t from,
                                                                    std::size_t end) noexcept {
    const __m512i bracket = _mm512_set1_epi8('[');
    const __m512i ctrlZ = _mm512_set1_epi8(kCtrlZ);
    for (; from + 64 <= end; from += 64) {
        const __m512i bytes = _mm512_loadu_si512(data + from);
        const std::uint64_t found = _mm512_cmpeq_epi8_mask(bytes, bracket) | _mm512_cmpeq_epi8_mask(bytes, ctrlZ);
        if (found != 0) {
            return from + static_cast<std::size_t>(__builtin_ctzll(found));
        }
    }
    return findHeaderByteNarrow(data, from, end);
}
#endif

std::size_t findHeaderByte(const char* data, std::size_t from, std::size_t end) noexcept {
#if defined(__x86_64__)
    if (widerScan()) {
        return findHeaderByteWider(data, from, end);
    }
#endif
    return findHeaderByteNarrow(data, from, end);
}

}  // namespace

void LineReader::passRestOfSection() {
    // Each block is read without the pass of its own that looks for a
    // Ctrl-Z: the search for the next header looks for both.
    for (;;) {
        std::size_t from = pos_;
        while (from < end_) {
            const std::size_t i = findHeaderByte(buf_.data(), from, end_);
            if (i == end_) {
                break;
            }
            if (buf_[i] == kCtrlZ) {
                endAt(i);
                break;
            }
            if (isLineStart(i)) {
                // The rest of the block is looked at as a read looks at it,
                // and the header line is passed.
                if (const void* z = std::memchr(buf_.data() + i, kCtrlZ, end_ - i)) {
                    endAt(static_cast<std::size_t>(static_cast<const char*>(z) - buf_.data()));
                }
                consumeTo(i, nullptr);
                Line header;
                (void)next(header);
                return;
            }
            from = i + 1;
        }
        consumeTo(end_, nullptr);
        if (!fill(CtrlZ::LookLater)) {
            return;
        }
    }
}

bool LineReader::skipLinesNotStartingWith(std::string_view firstBytes, std::string_view name, TextWriter* sink,
                                          EmptyLines emptyLines) {
    unsigned char kinds[256] = {};
    for (const char c : firstBytes) {
        kinds[static_cast<unsigned char>(c)] = name.empty() || alwaysDelivered(c) ? kDeliver : kJudgeByName;
    }
    if (emptyLines == EmptyLines::PassOver) {
        kinds[static_cast<unsigned char>('\n')] = kPassOver;
        if (kinds[static_cast<unsigned char>('\r')] == kDeliver) {
            kinds[static_cast<unsigned char>('\r')] = kDeliverUnlessEmpty;
        }
    }
    // The line at the reader is judged by as many of its bytes as the name
    // has, and by two when an empty line is told by its second.
    const std::size_t judgedBytes = emptyLines == EmptyLines::PassOver && name.size() < 2 ? 2 : name.size();
    const NamePrefix prefix(name);
    bool inLine = false;  // passing over the rest of a line begun in an earlier block
    for (;;) {
        while (pos_ < end_) {
            if (!inLine && kinds[static_cast<unsigned char>(buf_[pos_])] != kPassOver) {
                const std::size_t held = end_ - pos_;
                if (held < judgedBytes && std::memchr(buf_.data() + pos_, '\n', held) == nullptr && fill()) {
                    continue;
                }
                if (!unlike(name, kinds)) {
                    return true;
                }
            }
            // Past this line and every line after it that its first bytes
            // rule out, to the next line to judge whole.
            const std::size_t start = nextLineToJudge(kinds, prefix);
            if (start == std::string_view::npos) {
                consumeTo(end_, sink);
                inLine = true;
                break;
            }
            consumeTo(start, sink);
            inLine = false;
        }
        if (!fill()) {
            return false;
        }
    }
}

bool LineReader::unlike(std::string_view name, const unsigned char* kinds) const noexcept {
    const unsigned char kind = kinds[static_cast<unsigned char>(buf_[pos_])];
    if (kind == kDeliverUnlessEmpty) {
        return end_ - pos_ >= 2 && buf_[pos_ + 1] == '\n';
    }
    if (kind != kJudgeByName) {
        return false;
    }
    // Fewer bytes than the name's: the line, or the input, ends before it.
    if (end_ - pos_ < name.size()) {
        return true;
    }
    return !IniNamesEqual(std::string_view(buf_.data() + pos_, name.size()), name);
}

std::string_view LineReader::peekLine(std::size_t want, bool& goesOn) {
    if (want > buf_.size() / 2) {
        want = buf_.size() / 2 > 0 ? buf_.size() / 2 : 1;
    }
    bool ends = false;
    while (!(ends = std::memchr(buf_.data() + pos_, '\n', end_ - pos_) != nullptr) && end_ - pos_ < want && fill()) {
    }
    goesOn = !ends && end_ - pos_ >= want;
    return std::string_view(buf_.data() + pos_, end_ - pos_);
}

void LineReader::streamLine(std::size_t skip, const std::function<void(std::string_view)>& take) {
    lastLineOffset_ = offset_;
    scanned_ = 0;
    consumeTo(pos_ + (skip < end_ - pos_ ? skip : end_ - pos_), nullptr);
    for (;;) {
        if (const void* lf = std::memchr(buf_.data() + pos_, '\n', end_ - pos_)) {
            const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - buf_.data());
            take(std::string_view(buf_.data() + pos_, at - pos_));
            consumeTo(at + 1, nullptr);
            return;
        }
        take(std::string_view(buf_.data() + pos_, end_ - pos_));
        consumeTo(end_, nullptr);
        if (!fill()) {
            return;
        }
    }
}

void LineReader::copyRest(TextWriter& sink) {
    do {
        consumeTo(end_, &sink);
    } while (fill());
}

TextWriter::TextWriter(FileServices& fs, int fd) : fs_(fs), fd_(fd), changed_(true) {}

TextWriter::TextWriter(FileServices& fs, Opener open) : fs_(fs), open_(open) {}

void TextWriter::note(const char* data, std::size_t size) noexcept {
    if (size >= 3) {
        std::memcpy(tail_, data + size - 3, 3);
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            tail_[0] = tail_[1];
            tail_[1] = tail_[2];
            tail_[2] = data[i];
        }
    }
    count_ += size;
}

// The output begins to differ from its input: it is made now, with the
// bytes that it shares with the input so far.
void TextWriter::differ() {
    if (changed_) {
        return;
    }
    changed_ = true;
    fd_ = open_ ? open_(shared_) : -1;
    if (fd_ < 0) {
        failed_ = true;
    }
}

void TextWriter::put(const char* data, std::size_t size) {
    if (size == 0 || failed_) {
        return;
    }
    if (used_ + size > buf_.size()) {
        if (!flush()) {
            return;
        }
        if (size > buf_.size()) {
            if (!fs_.write(fd_, data, size)) {
                failed_ = true;
            }
            return;
        }
    }
    std::memcpy(buf_.data() + used_, data, size);
    used_ += size;
}

void TextWriter::text(std::string_view s) {
    if (s.empty()) {
        return;
    }
    differ();
    const std::string_view end = lineEndText(lineEnd_);
    while (!s.empty()) {
        const void* lf = std::memchr(s.data(), '\n', s.size());
        if (lf == nullptr) {
            put(s.data(), s.size());
            note(s.data(), s.size());
            return;
        }
        std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - s.data());
        put(s.data(), n);
        note(s.data(), n);
        put(end.data(), end.size());
        note(end.data(), end.size());
        s.remove_prefix(n + 1);
    }
}

void TextWriter::copy(std::uint64_t offset, const char* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    if (!changed_ && offset == shared_) {
        shared_ += size;  // the same bytes in the same place: nothing to write yet
    } else {
        differ();
        put(data, size);
    }
    note(data, size);
}

void TextWriter::raw(const char* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    differ();
    put(data, size);
    note(data, size);
}

void TextWriter::inputEnded(std::uint64_t size, bool cut) {
    if (!changed_ && (cut || shared_ != size)) {
        differ();
    }
}

bool TextWriter::empty() const noexcept {
    return count_ == 0 || (count_ == 3 && std::memcmp(tail_, kBom, 3) == 0);
}

bool TextWriter::endsWithEmptyLine() const noexcept {
    if (count_ == 0 || tail_[2] != '\n') {
        return false;
    }
    if (count_ == 1 || tail_[1] == '\n') {
        return true;
    }
    return tail_[1] == '\r' && (count_ == 2 || tail_[0] == '\n');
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
