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
#include <memory>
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
    // Which file it is, and when its content or times were last set: a
    // file that another holder took over (touched) or made anew differs.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    // When the file was made (0 where the file system does not tell): with
    // device and inode it tells a file made anew from one whose inode
    // number was used again.
    std::int64_t bornNs = 0;
    std::uint64_t size = 0;
};

// Whether the kernel lock of a lock file was had, without waiting.
enum class [[nodiscard]] LockStatus {
    Locked,
    Busy,    // another holder has it
    Failed,  // it cannot be had at all (errno tells why)
};

// A copy of a file's bytes in memory of the process's own, apart from the
// file: what the file held when it was made, whatever happens to the file
// after. Its bytes may be written in place; nothing can make it shorter or
// longer. It is given up with the object.
class HeldCopy {
public:
    virtual ~HeldCopy() = default;
    [[nodiscard]] virtual char* data() const noexcept = 0;
    [[nodiscard]] virtual std::size_t size() const noexcept = 0;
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
    // stat: what the name leads to (symbolic links followed).
    virtual bool queryPath(const std::string& path, FileInfo& info) = 0;
    // fstat: what an open descriptor refers to.
    virtual bool queryOpen(int fd, FileInfo& info) = 0;
    // The text of a symbolic link.
    virtual bool readLink(const std::string& path, std::string& target) = 0;
    // Creates a new file for writing, owner-only (0600), never through a
    // symbolic link, failing when the name exists.
    virtual int createExclusive(const std::string& path) = 0;
    // Gives the file this owner and group. When the process may not give
    // files away, it still gives the file the group when it belongs to that
    // group; true then too (the rest stays the caller's). false on any
    // other failure.
    virtual bool setOwner(int fd, uid_t owner, gid_t group) = 0;
    virtual bool setMode(int fd, mode_t mode) = 0;
    // Replaces `to` with `from` in one step.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    virtual bool remove(const std::string& path) = 0;
    // Flushes the directory's entries to disk. Where the directory cannot be
    // opened for reading (a write-only directory), the whole file system is
    // flushed through `sameFileSystem`, a descriptor of a file in it (-1:
    // none).
    virtual bool syncDirectory(const std::string& dir, int sameFileSystem) = 0;
    // Permission bits that a newly created file gets (0666 less the umask).
    virtual mode_t newFileMode() = 0;

    // Whether the kernel would follow the symbolic link `path` for an open
    // by this process (the protection of links in sticky world-writable
    // directories). true when nothing refuses it.
    virtual bool mayFollowLink(const std::string& path) = 0;
    // Whether the kernel would let this process open the existing file
    // `path` (described by `info`) with O_CREAT: false where the protection
    // of files of other users in sticky directories refuses it.
    virtual bool mayReplace(const std::string& path, const FileInfo& info) = 0;

    // Lock files. Opens `path` for writing: the existing regular file (never
    // through a symbolic link, never waiting for a FIFO), or else a new file
    // with the permission bits `mode` (`created` tells which). -1 with errno
    // set when neither can be done (EBUSY: a file is there that this
    // process may not open for writing; EEXIST: something other than a
    // regular file is there; else why it could not be created).
    virtual int openLockFile(const std::string& path, mode_t mode, bool& created) = 0;
    // The exclusive kernel lock of the whole open file, owned by this open
    // (not by the process), without waiting. Closing the descriptor drops
    // it; so does the end of the process.
    virtual LockStatus tryLock(int fd) = 0;
    // Sets the file's times to now.
    virtual bool touch(int fd) = 0;

    // Whether the user `user` may write the file described by `info`, as the
    // kernel judges it from the permission bits and that user's groups.
    virtual bool userMayWrite(uid_t user, const FileInfo& info) {
        if (user == 0) {
            return true;
        }
        return (info.mode & (user == info.owner ? 0200 : 0002)) != 0;
    }

    // Whether `path` is a file held in memory, out of every other process's
    // reach (a transaction's copy, whose holder holds the file's writers'
    // lock): its replace takes no lock and needs no look at the lock file
    // on the disk, which guard the file on the disk.
    virtual bool inMemory(const std::string& path) {
        (void)path;
        return false;
    }

    // Copies the whole of the open file `fd` (from its first byte; the
    // descriptor's offset stays) into memory that is cheap to fill and to
    // touch (a big copy in huge pages). false, with no copy, where it cannot
    // be made (the file is empty or changed its size while it was read, or
    // the system has no such memory): the caller then reads the file itself.
    virtual bool holdCopy(int fd, std::unique_ptr<HeldCopy>& copy) {
        (void)fd;
        copy.reset();
        return false;
    }

    // A monotonic clock and a pause, for bounded waits.
    virtual std::int64_t clockNs() = 0;
    virtual void sleepNs(std::int64_t ns) = 0;

    // The current directory, as an absolute name. false when it cannot be
    // had; a double that does not override this knows none, and names then
    // stay as they are given.
    virtual bool currentDirectory(std::string& dir) {
        (void)dir;
        return false;
    }
};

// The file services in use: the POSIX ones unless a test installed others,
// and for a thread with transactions, the services that serve its copies of
// files over those (baseFileServices, which they forward to).
[[nodiscard]] FileServices& fileServices();
[[nodiscard]] FileServices& baseFileServices();
// Puts services over the base ones for the calling thread (nullptr: none).
void setThreadFileServices(FileServices* services) noexcept;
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
