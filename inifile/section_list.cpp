#include <new>

#include "inifile/ini_file.h"

namespace quillet {

int IniListSections(std::string_view fileName, std::vector<std::string>& names) {
    names.clear();
    try {
        std::optional<InputFile> input;
        if (InputFile::open(fileServices(), std::string(fileName), input) != OpenStatus::Ok) {
            return 0;
        }
        LineReader& lines = input->lines();
        std::string_view line;
        while (lines.skipToHeader(nullptr) && lines.next(line)) {
            names.emplace_back(headerName(judgedText(line, lines.lastWasFirstLine())));
        }
        input->close();
        if (lines.failed()) {
            // A list that stops at a read error would pass for the file's
            // whole list.
            names.clear();
            return -1;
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
