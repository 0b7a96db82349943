#include <new>

#include "inifile/file_replace.h"

namespace quillet {

namespace {

// Copies the file but for each header line that names the section and the
// lines after it up to the next header line. Header lines are judged as
// the reader judges them, so what goes is exactly what a read of the
// section would find, repeats included. Every other byte stays.
ProduceStatus removeSection(std::string_view sectionName, InputFile* input, TextWriter& out) {
    if (input == nullptr) {
        return ProduceStatus::Unchanged;
    }
    LineReader& lines = input->lines();
    bool removing = false;
    bool removedAny = false;
    Line line;
    // Bytes before a header line go out unless they belong to a removed
    // section; a byte-order mark stays, as it is no part of the first line.
    while (lines.skipToHeader(removing ? nullptr : &out) && lines.next(line)) {
        removing = headerNamed(shapeOf(line, lines.lastWasFirstLine()), sectionName);
        if (removing) {
            removedAny = true;
        } else {
            out.copyLine(line);
        }
    }
    if (lines.failed()) {
        return ProduceStatus::ReadFailed;
    }
    if (!removedAny) {
        return ProduceStatus::Unchanged;
    }
    out.inputEnded(lines.consumed(), lines.endedAtCtrlZ());
    return out.flush() ? ProduceStatus::Ok : ProduceStatus::WriteFailed;
}

}  // namespace

int IniDelSection(std::string_view fileName, std::string_view sectionName, FileError* why) {
    if (fileName.empty()) {
        return 0;  // no file, so no section in it
    }
    try {
        FileError locking;
        WriteLock lock = WriteLock::acquire(fileName, &locking);
        if (!lock.held() && (locking.failure == FileFailure::OutOfMemory ||
                             locking.failure == FileFailure::NamesDirectory)) {
            if (why != nullptr) {
                *why = locking;
            }
            return -1;
        }
        // A file that does not hold the section needs no change, even where
        // nothing could be written (a read-only directory, a busy lock):
        // look before a temporary file is made.
        SeekStatus found = SeekStatus::Missing;
        int error = 0;
        if (std::optional<InputFile> input = IniSeekSection(std::string(fileName), sectionName, &found, &error)) {
            input->close();
        }
        if (found == SeekStatus::Missing) {
            return 0;
        }
        if (found == SeekStatus::Unreadable) {
            fail(why, FileFailure::Unreadable, error);
            return -1;
        }
        if (!lock.held()) {
            if (why != nullptr) {
                *why = locking;
            }
            return -1;
        }
        return IniReplaceFile(fileName, &lock, why, false, [&](InputFile* input, TextWriter& out) {
            return removeSection(sectionName, input, out);
        });
    } catch (const std::bad_alloc&) {
        fail(why, FileFailure::OutOfMemory);
        return -1;
    }
}

}  // namespace quillet
