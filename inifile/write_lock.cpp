#include <cerrno>

#include "inifile/ini_file.h"

namespace quillet {

namespace {

constexpr int kMaxLinkHops = 40;

}  // namespace

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string resolveSaveTarget(FileServices& fs, std::string_view fileName) {
    std::string path(fileName);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        FileInfo info;
        std::string target;
        if (!fs.queryLink(path, info) || !info.isSymlink || !fs.readLink(path, target) || target.empty()) {
            return path;
        }
        path = (target.front() == '/' || path.find('/') == std::string::npos)
                   ? target
                   : directoryOf(path) + "/" + target;
    }
    return path;
}

WriteLock WriteLock::acquire(std::string_view fileName) {
    FileServices& fs = fileServices();
    // The same full name as the save's, so that a save under this lock
    // finds it held whatever form of the name each was given.
    std::string directory = directoryOf(resolveSaveTarget(fs, IniFullPath(fileName)));
    errno = 0;
    int fd = fileName.empty() ? -1 : fs.lockDirectory(directory);
    return WriteLock(std::move(directory), fd, fd >= 0 ? 0 : errno);
}

FileError WriteLock::failure() const noexcept {
    if (held()) {
        return FileError{};
    }
    if (error_ == 0 || error_ == EWOULDBLOCK || error_ == EAGAIN || error_ == EINTR) {
        return FileError{FileFailure::LockTimedOut, 0};
    }
    return FileError{FileFailure::LockFailed, error_};
}

WriteLock::WriteLock(WriteLock&& other) noexcept
    : directory_(std::move(other.directory_)), fd_(other.fd_), error_(other.error_) {
    other.fd_ = -1;
}

WriteLock::~WriteLock() {
    if (fd_ >= 0) {
        fileServices().unlock(fd_);
    }
}

}  // namespace quillet
