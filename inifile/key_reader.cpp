#include <new>

#include "inifile/big_memory.h"
#include "inifile/key_access.h"

namespace quillet {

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
        // a blank, or the name's first letter: the others are passed over
        // without being delivered.
        std::string starts = "[ \t\n\v\f\r";
        if (!keyName.empty()) {
            const char first = keyName.front();
            starts.push_back(first);
            if (first >= 'a' && first <= 'z') {
                starts.push_back(static_cast<char>(first - 'a' + 'A'));
            } else if (first >= 'A' && first <= 'Z') {
                starts.push_back(static_cast<char>(first - 'A' + 'a'));
            }
        }
        while ((keyName.empty() || lines.skipLinesNotStartingWith(starts, keyName)) && lines.next(line)) {
            // The section's lines are never the file's first: a header is a
            // line that begins with '['.
            if (!line.body.empty() && line.body.front() == '[') {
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
        if (has && lines.skipToHeader(nullptr)) {
            (void)lines.next(line);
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
