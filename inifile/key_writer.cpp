#include <new>

#include "inifile/file_replace.h"
#include "inifile/key_access.h"
#include "inifile/merge_lines.h"

namespace quillet {

namespace {

// Blank lines of the section not yet passed on to the output: until a line
// that is not blank follows them, they may be the blank lines that end the
// section, before which a new key goes. Only their line ends are held.
class HeldBlanks {
public:
    void add(const Line& line) {
        if (bytes_.empty()) {
            offset_ = line.offset;
        }
        const std::string_view end = lineEndText(line.end);
        bytes_.append(end.data(), end.size());
    }
    [[nodiscard]] bool holding() const noexcept { return !bytes_.empty(); }
    void passOn(TextWriter& out) {
        out.copy(offset_, bytes_.data(), bytes_.size());
        bytes_.clear();
    }

private:
    std::string bytes_;
    std::uint64_t offset_ = 0;
};

// The merge of one key, line by line, as the merge of an open section that
// was read from this very file and had that one key changed writes it. The
// output repeats the input (and so writes nothing) up to the first line that
// differs; from there on every line goes out as it is read.
ProduceStatus mergeOneKey(std::string_view sectionName, std::string_view keyName,
                          std::optional<std::string_view> value, InputFile* input, TextWriter& out) {
    if (input == nullptr) {
        writeNewHeader(out, sectionName);
        if (value) {
            writeKeyLine(out, keyName, value);
        }
        return out.flush() ? ProduceStatus::Ok : ProduceStatus::WriteFailed;
    }
    LineReader& reader = input->lines();
    Line line;
    bool inSection = false;
    while (reader.skipToHeader(&out) && reader.next(line)) {
        out.copyLine(line);
        if (keepsItsName(line) && headerNamed(shapeOf(line, reader.lastWasFirstLine()), sectionName)) {
            inSection = true;
            break;
        }
    }
    if (!inSection) {
        out.setLineEnd(reader.firstLineEnd());
        writeNewHeader(out, sectionName);
        if (value) {
            writeKeyLine(out, keyName, value);
        }
    } else {
        HeldBlanks blanks;
        bool reachedKey = false;
        bool nextHeader = false;
        const std::string starts = keyLineStarts(keyName);
        for (;;) {
            // A line that can be neither a header, nor blank, nor a key line
            // of the name goes out as it is, unread: at once where no blank
            // lines are held before it.
            if (!keyName.empty() && !blanks.holding()) {
                (void)reader.skipLinesNotStartingWith(starts, keyName, &out);
            }
            if (!reader.next(line)) {
                break;
            }
            // The section's lines are never the file's first: a header is a
            // line that begins with '[', a blank line one with nothing but
            // its line end.
            if (!line.body.empty() && line.body.front() == '[') {
                nextHeader = true;
                break;
            }
            if (line.body.empty() && line.end != LineEnd::None) {
                blanks.add(line);
                continue;
            }
            blanks.passOn(out);
            if (!mayBeKeyLineOf(line.body, keyName)) {
                out.copyLine(line);
                continue;
            }
            const LineShape shape = shapeOf(line, false);
            if (shape.kind == LineKind::Key && IniNamesEqual(shape.name, keyName)) {
                // The first key line of the name is the one the key was read
                // from: it keeps its bytes while it keeps its value, and a
                // deleted key's line goes.
                out.setLineEnd(reader.firstLineEnd());
                if (value && *value == shape.value) {
                    out.copyLine(line);
                } else if (value) {
                    writeChangedKeyLine(out, line.body, line.end, shape.valueStart, *value);
                }
                reachedKey = true;
                break;
            }
            out.copyLine(line);
        }
        if (reachedKey) {
            reader.copyRest(out);
        } else {
            // No line of the name: a new key goes after the section's last
            // line that is not blank.
            out.setLineEnd(reader.firstLineEnd());
            if (value) {
                writeAddedKeyLine(out, keyName, value);
            }
            blanks.passOn(out);
            if (nextHeader) {
                out.copyLine(line);
                reader.copyRest(out);
            }
        }
    }
    if (reader.failed()) {
        return ProduceStatus::ReadFailed;
    }
    out.inputEnded(reader.consumed(), reader.endedAtCtrlZ());
    return out.flush() ? ProduceStatus::Ok : ProduceStatus::WriteFailed;
}

}  // namespace

int IniWriteKey(std::string_view fileName, std::string_view sectionName, std::string_view keyName,
                std::optional<std::string_view> value, const WriteLock* held, SeekStatus* found, int* openError,
                FileError* why) {
    SeekStatus ignored;
    SeekStatus& status = found != nullptr ? *found : ignored;
    status = SeekStatus::Missing;
    int error = 0;
    if (openError != nullptr) {
        *openError = 0;
    }
    if (fileName.empty()) {
        if (!value) {
            return 0;  // no file: nothing to delete
        }
        fail(why, FileFailure::EmptyName);
        return -1;
    }
    std::string fullName;
    try {
        fullName = IniFullPath(fileName);
        // The file is looked at first as opening the section looks at it, so
        // that a file that cannot be read fails as that open fails, before
        // anything is written.
        std::optional<InputFile> input = IniSeekSection(fullName, sectionName, &status, &error);
        if (input) {
            // Read as far as the open reads: through the next header line.
            LineReader& lines = input->lines();
            lines.passRestOfSection();
            if (lines.failed()) {
                status = SeekStatus::Unreadable;
            }
            input->close();
        }
    } catch (const std::bad_alloc&) {
        status = SeekStatus::Unreadable;
        fail(why, FileFailure::OutOfMemory);
        return -2;
    }
    if (openError != nullptr) {
        *openError = error;
    }
    if (status == SeekStatus::Unreadable) {
        fail(why, FileFailure::Unreadable, error);
        return -1;
    }
    if (status == SeekStatus::Missing && !value) {
        return 0;
    }
    return IniReplaceFile(fullName, held, why, true, [&](InputFile* in, TextWriter& out) {
        return mergeOneKey(sectionName, keyName, value, in, out);
    });
}

}  // namespace quillet
