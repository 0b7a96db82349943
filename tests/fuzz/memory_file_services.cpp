/*
 * Keeps a small file system in maps and ends the fuzz run when a property breaks. A path leads to
 * a shared node, and a descriptor number leads to a node, a position and a writing flag, so
 * renaming or removing a path leaves open descriptors on their content. Reads, writes, flushes,
 * closes and locks look their number up through descriptor(), which aborts when it is not open.
 * Calls that change files also raise the counters in `changes`, from which a caller can tell
 * whether an operation wrote.
 */
#include "memory_file_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inifile/text_stream.h"

namespace quillet::fuzz {

namespace {
// Shared by setFailureContext and fail; the text stays until it is replaced, so each input must
// set its own.
std::string& failureContext() {
    static std::string text;
    return text;
}
}  // namespace

void setFailureContext(std::string text) { failureContext() = std::move(text); }

std::string escaped(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        // Without the cast, a byte such as 0xE9 could be negative as a char and print as FFFFFFE9
        // instead of E9.
        const auto u = static_cast<unsigned char>(c);
        // The backslash is escaped too (\x5C), so a literal \x41 in the input cannot be mistaken
        // for an escaped byte.
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

void fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n%s", what, failureContext().c_str());
    std::abort();
}

void configureReads(MemoryFileServices& fs, unsigned char byte) {
    fs.readChunk = byte & 0x0F;
    // 8 to 512 bytes, or 4 KB: as large as the inputs that the fuzzer makes,
    // without the cost of zeroing the normal 128 KB for every stream.
    const unsigned block = (byte >> 4) & 0x07;
    // Example: byte 0x35 gives reads of at most 5 bytes and blocks of 8 << 3 = 64.
    setTextBlockSizeForTest(block == 7 ? std::size_t{4096} : std::size_t{8} << block);
}

std::shared_ptr<MemoryFileServices::Node> MemoryFileServices::newNode() {
    auto node = std::make_shared<Node>();
    node->inode = nextInode_++;
    return node;
}

void MemoryFileServices::put(const std::string& path, std::string data) {
    auto node = newNode();
    node->data = std::move(data);
    // A new node replaces the old one, so a descriptor opened earlier still reads the old bytes,
    // and the inode number changes.
    files_[path] = std::move(node);
}

const std::string* MemoryFileServices::content(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : &it->second->data;
}

MemoryFileServices::Descriptor& MemoryFileServices::descriptor(int fd) {
    auto it = open_.find(fd);
    check(it != open_.end(), "a descriptor used that is not open");
    return it->second;
}

OpenStatus MemoryFileServices::openRead(const std::string& path, int& fd) {
    fd = -1;
    auto it = files_.find(path);
    if (it == files_.end()) {
        return OpenStatus::NotFound;
    }
    // Numbers are not reused, so a use after close is caught instead of reaching a newer file.
    fd = nextFd_++;
    open_[fd] = Descriptor{it->second, 0, false};
    return OpenStatus::Ok;
}

long MemoryFileServices::read(int fd, char* buffer, std::size_t size) {
    Descriptor& d = descriptor(fd);
    check(!d.writing, "a read from a descriptor opened for writing");
    const std::string& data = d.node->data;
    // The inner min keeps the unsigned subtraction from wrapping. With 10 bytes, position 8 and
    // size 64, n is 2; at the end it is 0.
    std::size_t n = std::min(size, data.size() - std::min(d.position, data.size()));
    if (readChunk > 0) {
        n = std::min(n, readChunk);
    }
    if (n > 0) {
        std::memcpy(buffer, data.data() + d.position, n);
    }
    d.position += n;
    return static_cast<long>(n);
}

bool MemoryFileServices::write(int fd, const char* data, std::size_t size) {
    Descriptor& d = descriptor(fd);
    check(d.writing, "a write to a descriptor opened for reading");
    ++changes.writes;
    d.node->data.append(data, size);
    return true;
}

bool MemoryFileServices::sync(int fd) {
    (void)descriptor(fd);
    ++changes.syncs;
    return true;
}

bool MemoryFileServices::close(int fd) {
    (void)descriptor(fd);
    if (fd == lockFd_) {
        lockFd_ = -1;  // closing drops the kernel lock
    }
    open_.erase(fd);
    return true;
}

bool MemoryFileServices::queryLink(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    auto it = files_.find(path);
    if (it == files_.end()) {
        return false;
    }
    info.exists = true;
    info.isRegular = true;
    info.mode = it->second->mode;
    info.inode = it->second->inode;
    return true;
}

bool MemoryFileServices::queryOpen(int fd, FileInfo& info) {
    info = FileInfo{};
    // Goes by descriptor, not path: after a replacement its inode differs from the one queryLink
    // gives for the path.
    const Descriptor& d = descriptor(fd);
    info.exists = true;
    info.isRegular = true;
    info.mode = d.node->mode;
    info.inode = d.node->inode;
    return true;
}

bool MemoryFileServices::readLink(const std::string&, std::string&) { return false; }

int MemoryFileServices::createExclusive(const std::string& path) {
    if (files_.count(path) != 0) {
        return -1;
    }
    ++changes.creates;
    auto node = newNode();
    node->mode = 0600;
    // The path and the descriptor share the node, so written bytes show under the path at once.
    files_[path] = node;
    int fd = nextFd_++;
    open_[fd] = Descriptor{node, 0, true};
    return fd;
}

bool MemoryFileServices::setOwner(int fd, uid_t, gid_t) {
    (void)descriptor(fd);
    return true;
}

bool MemoryFileServices::setMode(int fd, mode_t mode) {
    descriptor(fd).node->mode = mode;
    return true;
}

bool MemoryFileServices::rename(const std::string& from, const std::string& to) {
    auto it = files_.find(from);
    if (it == files_.end()) {
        return false;
    }
    ++changes.renames;
    std::shared_ptr<Node> node = it->second;
    // Erasing before inserting keeps the file when both names are equal; `node` holds the content
    // meanwhile.
    files_.erase(it);
    files_[to] = std::move(node);
    return true;
}

bool MemoryFileServices::remove(const std::string& path) { return files_.erase(path) != 0; }

bool MemoryFileServices::syncDirectory(const std::string&, int) {
    ++changes.syncs;
    return true;
}

mode_t MemoryFileServices::newFileMode() { return 0644; }

int MemoryFileServices::openLockFile(const std::string& path, mode_t mode, bool& created) {
    auto it = files_.find(path);
    // Must be settled before the insertion below makes `it` valid. The lock file then counts in
    // fileCount(), but not in changes.creates.
    created = it == files_.end();
    if (created) {
        auto node = newNode();
        node->mode = mode;
        it = files_.emplace(path, node).first;
    }
    const int fd = nextFd_++;
    open_[fd] = Descriptor{it->second, 0, true};
    return fd;
}

LockStatus MemoryFileServices::tryLock(int fd) {
    (void)descriptor(fd);
    // One process, one lock of its own at a time: a second kernel lock
    // would wait for the first.
    check(lockFd_ < 0, "the writers' lock taken twice");
    // The lock belongs to this descriptor until close() clears it.
    lockFd_ = fd;
    return LockStatus::Locked;
}

bool MemoryFileServices::touch(int fd) {
    (void)descriptor(fd);
    return true;
}

void MemoryFileServices::sleepNs(std::int64_t) { fail("a wait for the writers' lock with no other writer"); }

}  // namespace quillet::fuzz
