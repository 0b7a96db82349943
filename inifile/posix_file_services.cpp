#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inifile/file_services.h"

namespace quillet {

namespace {

// The kernel takes a name up to its first NUL byte: a name that holds one
// would reach a file other than the one named. No such name reaches it.
bool unusable(const std::string& path) noexcept {
    if (path.find('\0') != std::string::npos) {
        errno = ENOENT;
        return true;
    }
    return false;
}

class PosixFileServices final : public FileServices {
public:
    OpenStatus openRead(const std::string& path, int& fd) override {
        fd = -1;
        if (unusable(path)) {
            return OpenStatus::NotFound;
        }
        // O_NONBLOCK keeps a FIFO from stalling the open; it is refused below.
        int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (opened < 0) {
            return (errno == ENOENT || errno == ENOTDIR) ? OpenStatus::NotFound : OpenStatus::Failed;
        }
        struct stat st {};
        if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(opened);
            errno = error;
            return OpenStatus::Failed;
        }
        fd = opened;
        return OpenStatus::Ok;
    }

    long read(int fd, char* buffer, std::size_t size) override {
        for (;;) {
            ssize_t n = ::read(fd, buffer, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return static_cast<long>(n);
        }
    }

    bool write(int fd, const char* data, std::size_t size) override {
        while (size > 0) {
            ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    bool sync(int fd) override { return ::fsync(fd) == 0; }

    bool close(int fd) override { return ::close(fd) == 0; }

    bool queryLink(const std::string& path, FileInfo& info) override {
        info = FileInfo{};
        struct stat st {};
        if (unusable(path) || ::lstat(path.c_str(), &st) != 0) {
            return false;
        }
        info.exists = true;
        info.isRegular = S_ISREG(st.st_mode);
        info.isSymlink = S_ISLNK(st.st_mode);
        info.mode = st.st_mode & 07777;
        info.owner = st.st_uid;
        info.group = st.st_gid;
        return true;
    }

    bool readLink(const std::string& path, std::string& target) override {
        if (unusable(path)) {
            return false;
        }
        std::string buffer(256, '\0');
        for (;;) {
            ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
            if (n < 0) {
                return false;
            }
            if (static_cast<std::size_t>(n) < buffer.size()) {
                buffer.resize(static_cast<std::size_t>(n));
                target = std::move(buffer);
                return true;
            }
            buffer.resize(buffer.size() * 2);
        }
    }

    int createExclusive(const std::string& path) override {
        if (unusable(path)) {
            return -1;
        }
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      0600);
    }

    bool setOwner(int fd, uid_t owner, gid_t group) override {
        if (::fchown(fd, owner, group) == 0) {
            return true;
        }
        // Only a privileged process may give a file away (EPERM), and an
        // owner that this user namespace cannot name (EINVAL) cannot be
        // given at all: the file keeps the caller's ownership, the best
        // that can be done.
        return errno == EPERM || errno == EINVAL;
    }

    bool setMode(int fd, mode_t mode) override { return ::fchmod(fd, mode) == 0; }

    bool rename(const std::string& from, const std::string& to) override {
        return !unusable(from) && !unusable(to) && ::rename(from.c_str(), to.c_str()) == 0;
    }

    bool remove(const std::string& path) override { return !unusable(path) && ::unlink(path.c_str()) == 0; }

    bool syncDirectory(const std::string& dir) override {
        int fd = unusable(dir) ? -1 : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        bool ok = ::fsync(fd) == 0;
        ::close(fd);
        return ok;
    }

    mode_t newFileMode() override {
        // umask() cannot be read without changing it, which would race with
        // other threads; the kernel shows it in /proc.
        mode_t mask = 022;
        if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f) != nullptr) {
                unsigned value = 0;
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    mask = static_cast<mode_t>(value & 0777);
                    break;
                }
            }
            std::fclose(f);
        }
        return 0666 & ~mask;
    }

    int lockDirectory(const std::string& dir) override {
        if (unusable(dir)) {
            return -1;
        }
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return -1;
        }
        // Bounded wait: about two seconds of short back-off, never a block
        // without end (another writer may have died holding nothing, but a
        // stuck one must not hang this procedure).
        using namespace std::chrono;
        auto deadline = steady_clock::now() + milliseconds(2000);
        auto pause = microseconds(200);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                return fd;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                break;
            }
            if (steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, duration_cast<microseconds>(milliseconds(2)));
        }
        ::close(fd);
        return -1;
    }

    bool currentDirectory(std::string& dir) override {
        std::string buffer(256, '\0');
        for (;;) {
            if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
                buffer.resize(std::strlen(buffer.c_str()));
                dir = std::move(buffer);
                return true;
            }
            if (errno != ERANGE) {
                return false;  // for instance, the directory was removed
            }
            buffer.resize(buffer.size() * 2);
        }
    }

    void unlock(int lockFd) override {
        if (lockFd >= 0) {
            ::close(lockFd);  // closing the descriptor drops its flock
        }
    }
};

FileServices* current = nullptr;

}  // namespace

FileServices& posixFileServices() {
    static PosixFileServices services;
    return services;
}

FileServices& fileServices() { return current != nullptr ? *current : posixFileServices(); }

ScopedFileServices::ScopedFileServices(FileServices& replacement) : previous_(current) {
    current = &replacement;
}

ScopedFileServices::~ScopedFileServices() { current = previous_; }

}  // namespace quillet
