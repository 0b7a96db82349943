#include <cstring>
#include <new>

#include "inifile/ini_file.h"

namespace quillet {

int IniListSections(std::string_view fileName, char* buffer, std::uint16_t size, SeekStatus* why, int* error) {
    SeekStatus ignored;
    SeekStatus& status = why != nullptr ? *why : ignored;
    status = SeekStatus::Missing;
    if (size == 0) {
        return -2;  // not even the final empty string fits
    }
    std::size_t used = 0;
    std::size_t room = size;
    int count = 0;
    std::optional<InputFile> input;
    try {
        const OpenStatus opened = InputFile::open(fileServices(), std::string(fileName), input, error);
        if (opened == OpenStatus::Failed) {
            status = SeekStatus::Unreadable;
        }
        if (opened == OpenStatus::Ok) {
            status = SeekStatus::Found;
            LineReader& lines = input->lines();
            std::string_view line;
            while (lines.skipToHeader(nullptr) && lines.next(line)) {
                std::string_view name = headerName(judgedText(line, lines.lastWasFirstLine()));
                if (name.size() + 2 > room) {
                    count = -2;
                    break;
                }
                std::memcpy(buffer + used, name.data(), name.size());
                buffer[used + name.size()] = '\0';
                used += name.size() + 1;
                room -= name.size() + 1;
                ++count;
            }
            if (lines.failed()) {
                // A count of part of the file would be taken for the whole.
                status = SeekStatus::Unreadable;
                count = 0;
                used = 0;
            }
            input->close();
        }
    } catch (const std::bad_alloc&) {
        count = -2;
    }
    buffer[used] = '\0';
    return count;
}

}  // namespace quillet
