#include <new>

#include "inifile/file_replace.h"

namespace quillet {

namespace {

// Gives every header line that names the section the new name; every
// other byte of the file stays, the text after a header's ']' included. A
// header without ']' gets one after the new name, or its line end would
// become a part of the name.
ProduceStatus renameHeaders(std::string_view oldName, std::string_view newName, InputFile* input,
                            TextWriter& out) {
    if (input == nullptr) {
        return ProduceStatus::Unchanged;
    }
    LineReader& lines = input->lines();
    Line line;
    std::string renamed;
    while (lines.skipToHeader(&out) && lines.next(line)) {
        const LineShape shape = shapeOf(line, lines.lastWasFirstLine());
        if (!headerNamed(shape, oldName)) {
            out.copyLine(line);
            continue;
        }
        const std::string_view body = line.body;
        renamed.assign(body.substr(0, shape.nameStart));
        renamed.append(newName);
        const std::size_t after = shape.nameStart + shape.name.size();
        if (after < body.size() && body[after] == ']') {
            renamed.append(body.substr(after));
        } else {
            renamed.push_back(']');
            renamed.append(body.substr(after));
        }
        renamed.append(lineEndText(line.end));
        if (renamed == line.raw()) {
            out.copyLine(line);  // a rename to the very same bytes changes nothing
        } else {
            out.raw(renamed.data(), renamed.size());
        }
    }
    if (lines.failed()) {
        return ProduceStatus::ReadFailed;
    }
    out.inputEnded(lines.consumed(), lines.endedAtCtrlZ());
    return out.flush() ? ProduceStatus::Ok : ProduceStatus::WriteFailed;
}

}  // namespace

int IniRenameSection(std::string_view fileName, std::string_view oldName, std::string_view newName,
                     FileError* why) {
    if (fileName.empty()) {
        fail(why, FileFailure::EmptyName);
        return -1;
    }
    try {
        WriteLock lock = WriteLock::acquire(fileName, why);
        if (!lock.held()) {
            return -1;
        }
        // Under the lock, before anything is written: the section must be
        // there, and no other section may have the new name already.
        std::vector<std::string> names;
        SeekStatus listed = SeekStatus::Missing;
        int error = 0;
        if (IniListSections(fileName, names, &listed, &error) < 0) {
            fail(why, FileFailure::OutOfMemory);
            return -2;
        }
        if (listed == SeekStatus::Missing) {
            fail(why, FileFailure::FileMissing, error);
            return -1;
        }
        if (listed == SeekStatus::Unreadable) {
            fail(why, FileFailure::Unreadable, error);
            return -1;
        }
        bool found = false;
        bool taken = false;
        for (const std::string& name : names) {
            found = found || IniNamesEqual(name, oldName);
            taken = taken || (IniNamesEqual(name, newName) && !IniNamesEqual(name, oldName));
        }
        if (!found) {
            fail(why, FileFailure::SectionMissing);
            return -1;
        }
        if (taken) {
            fail(why, FileFailure::NameTaken);
            return -1;
        }
        return IniReplaceFile(fileName, &lock, why, false, [&](InputFile* input, TextWriter& out) {
            return renameHeaders(oldName, newName, input, out);
        });
    } catch (const std::bad_alloc&) {
        fail(why, FileFailure::OutOfMemory);
        return -2;
    }
}

}  // namespace quillet
