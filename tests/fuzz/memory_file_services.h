// File services held in memory, for the fuzz targets: no disk I/O, and
// every misuse of a descriptor or of the writers' lock stops the run.
//
// Files behave like inodes: a descriptor keeps the content it was opened
// on, and a rename moves the content to the new name. Reads deliver at most
// `readChunk` bytes at a time (0: as many as asked), so that the text layer
// meets every split of the input between reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "inifile/file_services.h"

namespace quillet::fuzz {

// Reports a broken property, with the failure context when one was set,
// and aborts, which libFuzzer records as a crash.
[[noreturn]] void fail(const char* what);
// Text printed along with a broken property: what the target worked on.
void setFailureContext(std::string text);
// Bytes made readable: printable ASCII as it is, everything else as \xNN.
[[nodiscard]] std::string escaped(std::string_view bytes);
inline void check(bool ok, const char* what) {
    if (!ok) {
        fail(what);
    }
}

// Sets the text layer's block size and the size of each read from one
// byte of fuzz input: bits 0-3 the read size (0: as many bytes as asked),
// bits 4-6 the block size (8 << n bytes; 7: 4 KB), so that
// lines longer than a block and every split between reads are reached.
class MemoryFileServices;
void configureReads(MemoryFileServices& fs, unsigned char byte);

class MemoryFileServices final : public FileServices {
public:
    struct Node {
        std::string data;
        mode_t mode = 0644;
        std::uint64_t inode = 0;
    };

    std::size_t readChunk = 0;

    // What the file layer did to the files: files made exclusively (the
    // temporary file of a save), writes into files, flushes of files and
    // directories, renames.
    struct Changes {
        unsigned creates = 0;
        unsigned writes = 0;
        unsigned syncs = 0;
        unsigned renames = 0;
        [[nodiscard]] bool none() const noexcept {
            return creates == 0 && writes == 0 && syncs == 0 && renames == 0;
        }
    };
    Changes changes;

    void put(const std::string& path, std::string data);
    // The content under `path`; nullptr when there is no such file.
    [[nodiscard]] const std::string* content(const std::string& path) const;
    [[nodiscard]] std::size_t fileCount() const noexcept { return files_.size(); }
    // No descriptor open and the lock not held: what every operation of the
    // file layer must leave behind.
    [[nodiscard]] bool idle() const noexcept { return open_.empty() && lockFd_ < 0; }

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
    mode_t newFileMode() override;
    bool queryPath(const std::string& path, FileInfo& info) override { return queryLink(path, info); }
    bool queryOpen(int fd, FileInfo& info) override;
    bool mayFollowLink(const std::string&) override { return true; }
    bool mayReplace(const std::string&, const FileInfo&) override { return true; }
    int openLockFile(const std::string& path, mode_t mode, bool& created) override;
    LockStatus tryLock(int fd) override;
    bool touch(int fd) override;
    std::int64_t clockNs() override { return 0; }
    void sleepNs(std::int64_t) override;

private:
    struct Descriptor {
        std::shared_ptr<Node> node;
        std::size_t position = 0;
        bool writing = false;
    };
    Descriptor& descriptor(int fd);

    std::map<std::string, std::shared_ptr<Node>> files_;
    std::shared_ptr<Node> newNode();

    std::map<int, Descriptor> open_;
    int nextFd_ = 3;
    int lockFd_ = -1;
    std::uint64_t nextInode_ = 1;
};

}  // namespace quillet::fuzz
