// An in-memory stand-in for the file services, for the unit tests and the
// fuzz targets: files are byte strings in a map, and any single operation
// can be made to fail on its Nth call.
//
// Names behave as on one POSIX directory tree without directories: a path
// is just a key. Descriptors refer to the file itself (an inode), so a
// rename or remove does not disturb an open descriptor. Reads can be cut
// into small pieces to exercise the stream's block boundaries. A misuse of
// a descriptor is reported to onMisuse (the fuzz targets stop there).
//
// Install it for a test with ScopedFileServices. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "inifile/file_services.h"

namespace quillet::test {

enum class FsOp {
    OpenRead,
    Read,
    Write,
    Sync,
    Close,
    CreateExclusive,
    SetOwner,
    SetMode,
    Rename,
    Remove,
    Lock,
    Count_
};

class MemoryFiles final : public FileServices {
public:
    // A regular file with these bytes.
    void put(const std::string& path, std::string bytes, mode_t mode = 0644);
    void putLink(const std::string& path, std::string target);
    // Something that is not a regular file (a directory, a FIFO).
    void putOther(const std::string& path);
    // A regular file that exists but cannot be opened for reading.
    void putUnreadable(const std::string& path, std::string bytes);
    // Gives an existing file another owner (0 by default: root, who may
    // write every file).
    void setOwnerOf(const std::string& path, uid_t owner);

    [[nodiscard]] bool exists(const std::string& path) const;
    // The bytes of a regular file ("" when there is none).
    [[nodiscard]] std::string contents(const std::string& path) const;
    [[nodiscard]] mode_t mode(const std::string& path) const;
    // Every name, sorted.
    [[nodiscard]] std::vector<std::string> names() const;

    // The nth call of `op` from now on fails (1: the next one).
    void failNth(FsOp op, int nth);
    // Every call of `op` from now on fails.
    void failAlways(FsOp op);
    // Reads deliver at most this many bytes (0: no limit).
    void setReadChunk(std::size_t bytes) { readChunk_ = bytes; }
    // Whether holdCopy makes copies (by default it makes none, as where the
    // system has no such copies).
    void setHoldsCopies(bool holds) { holdsCopies_ = holds; }

    [[nodiscard]] int calls(FsOp op) const { return calls_[static_cast<std::size_t>(op)]; }
    [[nodiscard]] int openDescriptors() const { return static_cast<int>(open_.size()); }
    // Kernel locks held through descriptors of these services.
    [[nodiscard]] int heldLocks() const;

    // Another process: takes the kernel lock of the file at `path` (made
    // when missing), touches it, or lets it go (and removes the file when
    // `remove`), as a holder does.
    void lockElsewhere(const std::string& path);
    void touchElsewhere(const std::string& path);
    void unlockElsewhere(const std::string& path, bool remove = true);
    // The monotonic clock: it moves only when the services sleep. `onSleep`
    // runs after each sleep (another process acting meanwhile).
    [[nodiscard]] std::int64_t now() const { return clock_; }
    std::function<void()> onSleep;
    // Told of every misuse by the code under test: a descriptor used that is
    // not open, a read from a descriptor opened for writing or a write to
    // one opened for reading, or a kernel lock taken through a second
    // descriptor of this process (the real one would wait for ever). The
    // operation then fails as the kernel's would. Unset: it only fails.
    std::function<void(const char* what)> onMisuse;
    // Links that the kernel would not follow; files it would not replace.
    void refuseLink(const std::string& path) { refusedLinks_.push_back(path); }
    void refuseReplace(const std::string& path) { refusedReplace_.push_back(path); }

    OpenStatus openRead(const std::string& path, int& fd) override;
    long read(int fd, char* buffer, std::size_t size) override;
    bool write(int fd, const char* data, std::size_t size) override;
    bool sync(int fd) override;
    bool close(int fd) override;
    bool queryLink(const std::string& path, FileInfo& info) override;
    bool readLink(const std::string& path, std::string& target) override;
    int createExclusive(const std::string& path) override;
    bool setOwner(int fd, uid_t owner, gid_t group) override;
    bool setMode(int fd, mode_t mode) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool remove(const std::string& path) override;
    bool syncDirectory(const std::string& dir, int sameFileSystem) override;
    mode_t newFileMode() override { return 0644; }
    bool queryPath(const std::string& path, FileInfo& info) override;
    bool queryOpen(int fd, FileInfo& info) override;
    bool mayFollowLink(const std::string& path) override;
    bool mayReplace(const std::string& path, const FileInfo& info) override;
    int openLockFile(const std::string& path, mode_t mode, bool& created) override;
    LockStatus tryLock(int fd) override;
    bool touch(int fd) override;
    bool holdCopy(int fd, std::unique_ptr<HeldCopy>& copy) override;
    std::int64_t clockNs() override { return clock_; }
    void sleepNs(std::int64_t ns) override;

private:
    enum class Kind { Regular, Link, Other };
    struct Node {
        Kind kind = Kind::Regular;
        std::string data;  // bytes, or the link's text
        mode_t mode = 0644;
        bool unreadable = false;
        uid_t owner = 0;
        std::uint64_t inode = 0;
        std::int64_t modifiedNs = 0;
        int lockedBy = 0;  // the descriptor that holds its kernel lock; kElsewhere; 0 none
    };
    static constexpr int kElsewhere = -1;
    std::shared_ptr<Node> newNode();
    void describe(const Node& node, FileInfo& info) const;
    struct Descriptor {
        std::shared_ptr<Node> node;
        std::size_t position = 0;
        bool writing = false;
    };

    // Counts the call and tells whether it is to fail.
    bool failing(FsOp op);
    // The open descriptor, or nullptr (a misuse, reported).
    Descriptor* descriptor(int fd);
    void misuse(const char* what);

    std::map<std::string, std::shared_ptr<Node>> files_;
    std::map<int, Descriptor> open_;
    int nextFd_ = 3;
    std::uint64_t nextInode_ = 1;
    std::int64_t clock_ = 1'000'000'000;
    std::vector<std::string> refusedLinks_;
    std::vector<std::string> refusedReplace_;
    std::size_t readChunk_ = 0;
    bool holdsCopies_ = false;
    std::array<int, static_cast<std::size_t>(FsOp::Count_)> calls_{};
    std::array<int, static_cast<std::size_t>(FsOp::Count_)> failAt_{};
    std::array<bool, static_cast<std::size_t>(FsOp::Count_)> failAll_{};
};

}  // namespace quillet::test
