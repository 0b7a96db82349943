#include <bit>
#include <cstring>
#include <new>

#include "inifile/big_memory.h"
#include "inifile/key_access.h"

namespace quillet {

namespace {

// A line longer than this is judged by its first bytes, and the value on it
// is taken in pieces: the reader never holds it whole, and its bytes are
// copied once, into the value.
constexpr std::size_t kLongLine = 64 * 1024;
// The most that is set aside for such a value before its end is seen.
constexpr std::uint64_t kMostReserved = 256ULL << 20;

enum class LongLine {
    Short,      // not a long line: read it whole
    Undecided,  // its first bytes do not tell what it is: read it whole
    PassedOver, // not the key's line; the reader stands at the next line
    Value,      // the key's line; `value` holds its value
};

// Judges the line at the reader, when it is a long one, as a whole line is
// judged (up to its first NUL byte: a header, a comment, a key line by the
// first '='), and takes the value of the key's line. The value is no longer
// than what is left of the file.
LongLine readLongLine(InputFile& input, std::string_view keyName, std::string& value) {
    LineReader& lines = input.lines();
    bool goesOn = false;
    const std::string_view head = lines.peekLine(kLongLine, goesOn);
    if (!goesOn || head.empty()) {
        return LongLine::Short;
    }
    if (head.front() == '[') {
        return LongLine::Undecided;  // a header is read whole, as the open reads it
    }
    const std::string_view text = judgedText(head, false);
    const bool whole = text.size() < head.size();  // a NUL ends the judged text within the view
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos && !whole) {
        return LongLine::Undecided;
    }
    auto passOver = [](std::string_view) {};
    if (text.empty() || text.front() == ';' || eq == std::string_view::npos ||
        !IniNamesEqual(trimBlanks(text.substr(0, eq)), keyName)) {
        lines.streamLine(0, passOver);
        return LongLine::PassedOver;
    }
    value.clear();
    FileInfo info;
    const std::uint64_t size = input.describe(info) ? info.size : 0;
    const std::uint64_t room = size > lines.consumed() ? size - lines.consumed() : 0;
    try {
        value.reserve(std::bit_ceil(static_cast<std::size_t>(room < kMostReserved ? room : kMostReserved)));
        adviseHugePages(value.data(), value.capacity());
    } catch (const std::bad_alloc&) {
        // Set aside as the value grows instead.
    }
    bool ended = false;  // past the first NUL byte: the judged text ended
    lines.streamLine(eq + 1, [&](std::string_view piece) {
        if (ended) {
            return;
        }
        if (const void* nul = std::memchr(piece.data(), '\0', piece.size())) {
            piece = piece.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data()));
            ended = true;
        }
        if (value.empty()) {
            while (!piece.empty() && isBlank(piece.front())) {
                piece.remove_prefix(1);
            }
        }
        value.append(piece);
    });
    value.resize(trimBlanks(value).size());  // no blanks lead it any more
    return LongLine::Value;
}

}  // namespace

int IniReadKey(std::string_view fileName, std::string_view sectionName, std::string_view keyName,
               std::string& value, SeekStatus* why, int* error) {
    SeekStatus ignored;
    SeekStatus& status = why != nullptr ? *why : ignored;
    status = SeekStatus::Missing;
    if (error != nullptr) {
        *error = 0;
    }
    value.clear();
    if (fileName.empty()) {
        return 0;
    }
    try {
        std::optional<InputFile> input = IniSeekSection(IniFullPath(fileName), sectionName, &status, error);
        if (!input) {
            return 0;
        }
        LineReader& lines = input->lines();
        Line line;
        bool has = false;
        // A line can be a header or the key only when it begins with '[',
        // a blank, or the name's first letter, and is not empty: the others
        // are passed over without being delivered.
        const std::string starts = keyLineStarts(keyName);
        constexpr auto kEmptyLines = LineReader::EmptyLines::PassOver;
        while (keyName.empty() || lines.skipLinesNotStartingWith(starts, keyName, nullptr, kEmptyLines)) {
            const LongLine longLine = readLongLine(*input, keyName, value);
            if (longLine == LongLine::Value) {
                has = true;
                break;
            }
            if (longLine == LongLine::PassedOver) {
                continue;
            }
            // The section's lines are never the file's first: a header is a
            // line that begins with '['.
            if (!lines.next(line) ||
                (!line.body.empty() && line.body.front() == '[')) {
                break;
            }
            if (!mayBeKeyLineOf(line.body, keyName)) {
                continue;
            }
            const LineShape shape = shapeOf(line, false);
            if (shape.kind == LineKind::Key && IniNamesEqual(shape.name, keyName)) {
                value.reserve(shape.value.size());
                adviseHugePages(value.data(), value.capacity());
                value.assign(shape.value);
                has = true;
                break;
            }
        }
        // Opening the section reads all of it, through the next header
        // line: a section whose end cannot be read gives no handle, and so
        // no value either.
        if (has) {
            lines.passRestOfSection();
        }
        const bool failed = lines.failed();
        input->close();
        if (failed) {
            value.clear();
            status = SeekStatus::Unreadable;
            return 0;
        }
        return has ? 1 : 0;
    } catch (const std::bad_alloc&) {
        value.clear();
        status = SeekStatus::Unreadable;
        return -2;
    }
}

}  // namespace quillet
