// The operating system's file services, behind one small interface. The
// reader, the section list scan and the merge writer reach files only
// through it; the POSIX implementation lives in posix_file_services.cpp and
// a test double can fail any single operation.
//
// Descriptors are plain ints owned by the caller of the operation that
// returned them; every one must be given back through close(). A name that
// holds a NUL byte names no file: every operation on it fails (ENOENT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace quillet {

enum class [[nodiscard]] OpenStatus {
    Ok,
    NotFound,  // no file of that name (ENOENT, or a path through a missing directory)
    Failed,    // it exists but cannot be read: permission, not a regular file, ...
};

struct FileInfo {
    bool exists = false;
    bool isRegular = false;
    bool isSymlink = false;
    mode_t mode = 0;  // permission bits
    uid_t owner = 0;
    gid_t group = 0;
};

class FileServices {
public:
    virtual ~FileServices() = default;

    // Opens an existing regular file for reading. Takes no lock and never
    // blocks (a FIFO or a directory is refused as Failed).
    virtual OpenStatus openRead(const std::string& path, int& fd) = 0;
    // Bytes read (0 at the end of the file), or -1 on a read error.
    virtual long read(int fd, char* buffer, std::size_t size) = 0;
    // Writes all of the bytes; false on any failure or short write.
    virtual bool write(int fd, const char* data, std::size_t size) = 0;
    virtual bool sync(int fd) = 0;
    // false when the close reported an error (the descriptor is gone anyway).
    virtual bool close(int fd) = 0;

    // lstat: what the name itself is (a symbolic link is not followed).
    virtual bool queryLink(const std::string& path, FileInfo& info) = 0;
    // The text of a symbolic link.
    virtual bool readLink(const std::string& path, std::string& target) = 0;
    // Creates a new file for writing, owner-only (0600), never through a
    // symbolic link, failing when the name exists.
    virtual int createExclusive(const std::string& path) = 0;
    // Gives the file this owner and group. true also when the process may
    // not give files away (the file then stays the caller's); false on any
    // other failure.
    virtual bool setOwner(int fd, uid_t owner, gid_t group) = 0;
    virtual bool setMode(int fd, mode_t mode) = 0;
    // Replaces `to` with `from` in one step.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    virtual bool remove(const std::string& path) = 0;
    virtual bool syncDirectory(const std::string& dir) = 0;
    // Permission bits that a newly created file gets (0666 less the umask).
    virtual mode_t newFileMode() = 0;

    // The writers' lock on a directory: exclusive among every process that
    // saves into that directory. Retries for a bounded time, then fails with
    // -1. Give the descriptor back with unlock().
    virtual int lockDirectory(const std::string& dir) = 0;
    virtual void unlock(int lockFd) = 0;

    // The current directory, as an absolute name. false when it cannot be
    // had; a double that does not override this knows none, and names then
    // stay as they are given.
    virtual bool currentDirectory(std::string& dir) {
        (void)dir;
        return false;
    }
};

// The file services in use: the POSIX ones unless a test installed others.
[[nodiscard]] FileServices& fileServices();
[[nodiscard]] FileServices& posixFileServices();

// Installs other file services for the life of the object (tests).
class ScopedFileServices {
public:
    explicit ScopedFileServices(FileServices& replacement);
    ~ScopedFileServices();
    ScopedFileServices(const ScopedFileServices&) = delete;
    ScopedFileServices& operator=(const ScopedFileServices&) = delete;

private:
    FileServices* previous_;
};

}  // namespace quillet
