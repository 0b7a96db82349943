#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "inifile/big_memory.h"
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

void describe(const struct stat& st, FileInfo& info) {
    info.exists = true;
    info.isRegular = S_ISREG(st.st_mode);
    info.isSymlink = S_ISLNK(st.st_mode);
    info.mode = st.st_mode & 07777;
    info.owner = st.st_uid;
    info.group = st.st_gid;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    info.size = static_cast<std::uint64_t>(st.st_size);
}

// The same from statx, which also tells when the file was made.
bool describeAt(int dirFd, const char* path, int flags, FileInfo& info) {
    struct statx stx {};
    if (::statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) {
        return false;
    }
    struct stat st {};
    st.st_mode = stx.stx_mode;
    st.st_uid = stx.stx_uid;
    st.st_gid = stx.stx_gid;
    st.st_dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    st.st_ino = stx.stx_ino;
    st.st_mtim.tv_sec = stx.stx_mtime.tv_sec;
    st.st_mtim.tv_nsec = stx.stx_mtime.tv_nsec;
    st.st_size = static_cast<off_t>(stx.stx_size);
    describe(st, info);
    if ((stx.stx_mask & STATX_BTIME) != 0) {
        info.bornNs = static_cast<std::int64_t>(stx.stx_btime.tv_sec) * 1000000000 + stx.stx_btime.tv_nsec;
    }
    return true;
}

// Whether the user belongs to the group, by the groups the system lists
// for the user (those its processes get at login).
bool userInGroup(uid_t user, gid_t group) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    if (entry.pw_gid == group) {
        return true;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    groups.resize(static_cast<std::size_t>(count));
    for (gid_t g : groups) {
        if (g == group) {
            return true;
        }
    }
    return false;
}

// A name whose last part is '.' or '..', or that ends in '/'.
bool endsInDirectory(const std::string& path) noexcept {
    if (path.empty() || path.back() == '/') {
        return !path.empty();
    }
    const std::size_t slash = path.rfind('/');
    const std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    return last == "." || last == "..";
}

// A file's bytes in anonymous memory of the process's own, mapped for it
// alone. A copy of half a megabyte or more asks for huge pages: on a
// virtual machine the first touch of each small page costs several
// microseconds, and a copy of a megabyte would touch 256 of them.
class MappedCopy final : public HeldCopy {
public:
    MappedCopy() = default;
    ~MappedCopy() override { unmapBuffer(data_, mapSize_); }
    MappedCopy(const MappedCopy&) = delete;
    MappedCopy& operator=(const MappedCopy&) = delete;
    [[nodiscard]] char* data() const noexcept override { return data_; }
    [[nodiscard]] std::size_t size() const noexcept override { return size_; }

    // Maps room for `size` bytes; false when the memory cannot be had.
    bool reserve(std::size_t size) noexcept {
        data_ = mapBuffer(size, mapSize_);
        return data_ != nullptr;
    }
    void setSize(std::size_t size) noexcept { size_ = size; }

private:
    std::size_t mapSize_ = 0;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

class PosixFileServices final : public FileServices {
public:
    OpenStatus openRead(const std::string& path, int& fd) override {
        fd = -1;
        if (unusable(path)) {
            return OpenStatus::NotFound;
        }
        // A name of a directory names no file to read: it reads as a file
        // that is not there, as its saves never make one.
        if (endsInDirectory(path)) {
            errno = ENOENT;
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
        return !unusable(path) && describeAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, info);
    }

    bool queryPath(const std::string& path, FileInfo& info) override {
        info = FileInfo{};
        struct stat st {};
        if (unusable(path) || ::stat(path.c_str(), &st) != 0) {
            return false;
        }
        describe(st, info);
        return true;
    }

    bool queryOpen(int fd, FileInfo& info) override {
        info = FileInfo{};
        return describeAt(fd, "", AT_EMPTY_PATH, info);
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
        // given at all. A member of the file's group may still give it
        // that group, so that the other members keep their access; beyond
        // that the file keeps the caller's ownership, the best that can be
        // done.
        if (errno != EPERM && errno != EINVAL) {
            return false;
        }
        if (::fchown(fd, static_cast<uid_t>(-1), group) == 0) {
            return true;
        }
        return errno == EPERM || errno == EINVAL;
    }

    bool setMode(int fd, mode_t mode) override { return ::fchmod(fd, mode) == 0; }

    bool rename(const std::string& from, const std::string& to) override {
        return !unusable(from) && !unusable(to) && ::rename(from.c_str(), to.c_str()) == 0;
    }

    bool remove(const std::string& path) override { return !unusable(path) && ::unlink(path.c_str()) == 0; }

    bool syncDirectory(const std::string& dir, int sameFileSystem) override {
        int fd = unusable(dir) ? -1 : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            // A directory that may be written but not read cannot be opened
            // to flush it alone: the whole file system it is on is flushed.
            return sameFileSystem >= 0 && ::syncfs(sameFileSystem) == 0;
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

    bool mayFollowLink(const std::string& path) override {
        // The kernel's own verdict: an open that only looks the name up
        // (O_PATH needs no permission on the file) follows the link exactly
        // where any other open would. Only a refusal counts: a link to a
        // missing file is followed to create it.
        if (unusable(path)) {
            return true;  // no such name reaches the kernel: nothing to refuse
        }
        int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        return errno != EACCES;
    }

    bool mayReplace(const std::string& path, const FileInfo& info) override {
        // The kernel's own verdict: an open with O_CREAT of the existing
        // file is refused (EACCES) exactly where the protection of files of
        // other users in sticky directories (fs.protected_regular) would
        // refuse a writer's open of it. It is asked only when a plain open
        // of the same kind goes through, so that a refusal means that rule.
        if (!info.isRegular || unusable(path)) {
            return true;
        }
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        const int plain = ::open(path.c_str(), flags);
        if (plain < 0) {
            return true;  // not readable at all: the read of it answers
        }
        ::close(plain);
        const int fd = ::open(path.c_str(), flags | O_CREAT, 0);
        if (fd < 0) {
            return errno != EACCES;
        }
        // Gone since it was looked at, the open made a new empty file: it
        // goes again, and the file is made anew by the save.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (st.st_ino != info.inode || st.st_dev != info.device) && st.st_size == 0 &&
            st.st_uid == ::geteuid()) {
            (void)::unlink(path.c_str());
        }
        ::close(fd);
        return true;
    }

    int openLockFile(const std::string& path, mode_t mode, bool& created) override {
        created = false;
        if (unusable(path)) {
            return -1;
        }
        // An existing file is opened without O_CREAT, which the protection
        // of sticky directories would refuse for a file of another user;
        // only a missing one is created, exclusively. O_NONBLOCK keeps a
        // FIFO from stalling the open.
        const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        for (int tries = 0; tries < 100; ++tries) {
            int fd = ::open(path.c_str(), flags);
            if (fd < 0 && (errno == EACCES || errno == EPERM)) {
                errno = EBUSY;  // there, but not this process's to open
                return -1;
            }
            if (fd < 0 && errno == ENOENT) {
                fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
                if (fd < 0 && errno == EEXIST) {
                    continue;  // made by another writer meanwhile: open that
                }
                created = fd >= 0;
            }
            if (fd < 0) {
                if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
                    errno = EEXIST;  // a link, a directory or a FIFO
                }
                return -1;
            }
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                errno = EEXIST;
                return -1;
            }
            return fd;
        }
        errno = EEXIST;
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

    LockStatus tryLock(int fd) override {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;  // the whole file
        for (;;) {
            if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
                return LockStatus::Locked;
            }
            if (errno == EINTR) {
                continue;
            }
            return (errno == EAGAIN || errno == EACCES) ? LockStatus::Busy : LockStatus::Failed;
        }
    }

    bool touch(int fd) override { return ::futimens(fd, nullptr) == 0; }

    bool holdCopy(int fd, std::unique_ptr<HeldCopy>& copy) override {
        copy.reset();
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
            return false;
        }
        const auto size = static_cast<std::size_t>(info.st_size);
        auto made = std::make_unique<MappedCopy>();
        if (!made->reserve(size)) {
            return false;
        }
        // Read from the first byte, leaving the descriptor's offset.
        std::size_t used = 0;
        while (used < size) {
            const ssize_t got = ::pread(fd, made->data() + used, size - used, static_cast<off_t>(used));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            used += static_cast<std::size_t>(got);
        }
        // A file that grew or shrank meanwhile, or that failed a read, is
        // left to the caller's own read.
        char more = 0;
        if (used != size || ::pread(fd, &more, 1, static_cast<off_t>(size)) != 0) {
            return false;
        }
        made->setSize(size);
        copy = std::move(made);
        return true;
    }

    bool userMayWrite(uid_t user, const FileInfo& info) override {
        // The kernel's order: the owner's bits for the owner, the group's
        // for a member, the others' for everyone else; root may always.
        if (user == 0) {
            return true;
        }
        if (user == info.owner) {
            return (info.mode & S_IWUSR) != 0;
        }
        if (userInGroup(user, info.group)) {
            return (info.mode & S_IWGRP) != 0;
        }
        return (info.mode & S_IWOTH) != 0;
    }

    std::int64_t clockNs() override {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    void sleepNs(std::int64_t ns) override {
        struct timespec pause {};
        pause.tv_sec = static_cast<time_t>(ns / 1000000000);
        pause.tv_nsec = static_cast<long>(ns % 1000000000);
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
};

FileServices* current = nullptr;

}  // namespace

FileServices& posixFileServices() {
    static PosixFileServices services;
    return services;
}

namespace {
// The file services of this thread alone, over the others (a transaction's
// copies of files).
thread_local FileServices* threadServices = nullptr;
}  // namespace

FileServices& baseFileServices() { return current != nullptr ? *current : posixFileServices(); }

FileServices& fileServices() { return threadServices != nullptr ? *threadServices : baseFileServices(); }

void setThreadFileServices(FileServices* services) noexcept { threadServices = services; }

ScopedFileServices::ScopedFileServices(FileServices& replacement) : previous_(current) {
    current = &replacement;
}

ScopedFileServices::~ScopedFileServices() { current = previous_; }

}  // namespace quillet
