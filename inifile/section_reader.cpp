#include <cerrno>
#include <new>

#include "inifile/ini_file.h"

namespace quillet {

OpenStatus InputFile::open(FileServices& fs, const std::string& path, std::optional<InputFile>& out,
                           int* error) {
    int fd = -1;
    errno = 0;
    OpenStatus status = fs.openRead(path, fd);
    if (error != nullptr) {
        *error = status == OpenStatus::Ok ? 0 : errno;
    }
    if (status == OpenStatus::Ok) {
        // The line buffer is taken after the open: when it cannot be had,
        // the descriptor must not be left behind.
        try {
            out.emplace(InputFile(fs, fd));
        } catch (...) {
            (void)fs.close(fd);
            throw;
        }
    }
    return status;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fs_(other.fs_), fd_(other.fd_), reader_(std::move(other.reader_)) {
    other.fd_ = -1;
}

InputFile::~InputFile() { close(); }

void InputFile::close() noexcept {
    if (fd_ >= 0) {
        // A failed close of a file that was only read loses nothing.
        (void)fs_.close(fd_);
        fd_ = -1;
    }
}

std::optional<InputFile> IniSeekSection(const std::string& fileName, std::string_view sectionName,
                                        SeekStatus* why, int* error) {
    SeekStatus ignored;
    SeekStatus& status = why != nullptr ? *why : ignored;
    std::optional<InputFile> input;
    OpenStatus opened = InputFile::open(fileServices(), fileName, input, error);
    if (opened != OpenStatus::Ok) {
        status = opened == OpenStatus::NotFound ? SeekStatus::Missing : SeekStatus::Unreadable;
        return std::nullopt;
    }
    LineReader& lines = input->lines();
    Line line;
    while (lines.skipToHeader(nullptr) && lines.next(line)) {
        // After a failed read the line may be cut short: not a header to trust.
        if (!lines.failed() && headerNamed(shapeOf(line, lines.lastWasFirstLine()), sectionName)) {
            status = SeekStatus::Found;
            return input;
        }
    }
    status = lines.failed() ? SeekStatus::Unreadable : SeekStatus::Missing;
    input->close();
    return std::nullopt;
}

std::string IniFullPath(std::string_view fileName) {
    std::string directory;
    if (fileName.empty() || fileName.front() == '/' || !fileServices().currentDirectory(directory) ||
        directory.empty()) {
        return std::string(fileName);
    }
    if (directory.back() != '/') {
        directory.push_back('/');
    }
    directory.append(fileName);
    return directory;
}

int IniOpenSection(SectionStore& store, std::string_view givenName, std::string_view sectionName,
                   SeekStatus* why, int* error) {
    SeekStatus ignored;
    SeekStatus& status = why != nullptr ? *why : ignored;
    status = SeekStatus::Missing;
    if (error != nullptr) {
        *error = 0;
    }
    if (givenName.empty()) {
        return 0;
    }
    std::string fileName;
    try {
        fileName = IniFullPath(givenName);
    } catch (const std::bad_alloc&) {
        status = SeekStatus::Unreadable;
        return -2;
    }
    bool outOfMemory = false;
    auto seek = [&]() -> std::optional<InputFile> {
        try {
            return IniSeekSection(fileName, sectionName, &status, error);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return std::nullopt;
        }
    };
    std::optional<InputFile> input = seek();
    if (outOfMemory) {
        // Not "no such section": a caller would then make an empty one.
        status = SeekStatus::Unreadable;
        return -2;
    }
    if (!input) {
        return outOfMemory ? -2 : 0;
    }
    IniSection* section = store.IniNewSection(fileName, sectionName);
    if (section == nullptr) {
        input->close();
        return -2;
    }
    const std::int16_t handle = section->handle;
    LineReader& lines = input->lines();
    Line line;
    // Each key remembers which key line of the section it came from, so
    // that a save writes it back to that line and no other.
    std::uint32_t keyLines = 0;
    try {
        while (lines.next(line)) {
            const LineShape shape = shapeOf(line, lines.lastWasFirstLine());
            if (shape.kind == LineKind::Header) {
                break;
            }
            if (shape.kind != LineKind::Key) {
                continue;
            }
            if (store.IniAppendKey(handle, shape.name, shape.value) != 0) {
                input->close();
                store.IniCloseSection(handle);
                return -2;
            }
            section->lastKey->fileLine = ++keyLines;
        }
    } catch (const std::bad_alloc&) {
        input->close();
        store.IniCloseSection(handle);
        return -2;
    }
    if (lines.failed()) {
        // Part of the keys is missing: a save of such a section would drop
        // the lines of the keys that were never loaded.
        input->close();
        store.IniCloseSection(handle);
        status = SeekStatus::Unreadable;
        return 0;
    }
    input->close();
    return handle;
}

int IniCreateSection(SectionStore& store, std::string_view givenName, std::string_view sectionName) {
    std::string fileName;
    try {
        fileName = IniFullPath(givenName);
        if (std::optional<InputFile> input = IniSeekSection(fileName, sectionName)) {
            input->close();
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return -2;
    }
    IniSection* section = store.IniNewSection(fileName, sectionName);
    if (section == nullptr) {
        return -2;
    }
    section->isNew = 1;
    return section->handle;
}

}  // namespace quillet
