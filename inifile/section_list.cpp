#include <new>

#include "inifile/ini_file.h"

namespace quillet {

int IniListSections(std::string_view fileName, std::vector<std::string>& names, SeekStatus* why,
                    int* error) {
    SeekStatus ignored;
    SeekStatus& status = why != nullptr ? *why : ignored;
    status = SeekStatus::Missing;
    names.clear();
    try {
        std::optional<InputFile> input;
        const OpenStatus opened = InputFile::open(fileServices(), std::string(fileName), input, error);
        if (opened != OpenStatus::Ok) {
            if (opened == OpenStatus::Failed) {
                status = SeekStatus::Unreadable;
            }
            return 0;
        }
        status = SeekStatus::Found;
        LineReader& lines = input->lines();
        Line line;
        while (lines.skipToHeader(nullptr) && lines.next(line)) {
            names.push_back(headerNameText(shapeOf(line, lines.lastWasFirstLine())));
        }
        input->close();
        if (lines.failed()) {
            // A list that stops at a read error would pass for the file's
            // whole list.
            status = SeekStatus::Unreadable;
            names.clear();
            return 0;
        }
    } catch (const std::bad_alloc&) {
        names.clear();
        names.shrink_to_fit();
        return -2;
    }
    // More names than an int counts cannot come from a file that memory
    // holds the list of; the count is the list's size.
    return static_cast<int>(names.size());
}

}  // namespace quillet
