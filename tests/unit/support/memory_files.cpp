/*
 * Keeps a small file system in two maps: names to shared nodes, and descriptor numbers to a node
 * with a read position. The calls that open or create a file put an entry in the second map, and
 * the calls that take a descriptor work on the node behind it, so written bytes show under the
 * name at once. Operations listed in FsOp pass through failing(), which counts the call and
 * decides whether it fails. Time is a plain counter, moved by sleeps and touches, which also
 * supplies the modification times.
 */
#include "unit/support/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillet::test {

bool MemoryFiles::failing(FsOp op) {
    const auto i = static_cast<std::size_t>(op);
    ++calls_[i];
    // The count has already gone up, so the first call compares as 1 and the initial failAt_ of 0
    // matches no call.
    return failAll_[i] || calls_[i] == failAt_[i];
}

void MemoryFiles::failNth(FsOp op, int nth) {
    const auto i = static_cast<std::size_t>(op);
    // The target is an absolute call number: after 4 calls, failNth(op, 2) stores 6, so the sixth
    // call fails and the seventh works again. Arming the same operation again replaces the earlier
    // target.
    failAt_[i] = calls_[i] + nth;
}

void MemoryFiles::failAlways(FsOp op) { failAll_[static_cast<std::size_t>(op)] = true; }

void MemoryFiles::misuse(const char* what) {
    if (onMisuse) {
        onMisuse(what);
    }
}

MemoryFiles::Descriptor* MemoryFiles::descriptor(int fd) {
    auto it = open_.find(fd);
    if (it == open_.end()) {
        misuse("a descriptor used that is not open");
        return nullptr;
    }
    // The pointer leads into a std::map, so it stays valid while other descriptors come and go,
    // until this one is closed.
    return &it->second;
}

std::shared_ptr<MemoryFiles::Node> MemoryFiles::newNode() {
    auto node = std::make_shared<Node>();
    // Inode numbers are not used twice, so a caller can tell a file put in place of another from
    // the one it opened before.
    node->inode = nextInode_++;
    node->modifiedNs = clock_;
    return node;
}

void MemoryFiles::describe(const Node& node, FileInfo& info) const {
    info = FileInfo{};
    info.exists = true;
    info.isRegular = node.kind == Kind::Regular;
    info.isSymlink = node.kind == Kind::Link;
    info.mode = node.mode;
    info.owner = node.owner;
    info.device = 1;
    info.inode = node.inode;
    info.modifiedNs = node.modifiedNs;
    // For a link this is the length of its target text.
    info.size = node.data.size();
}

void MemoryFiles::put(const std::string& path, std::string bytes, mode_t mode) {
    auto node = newNode();
    node->data = std::move(bytes);
    node->mode = mode;
    // An existing name gets a new node with a new inode; a descriptor still open on the old node
    // goes on seeing the old bytes.
    files_[path] = std::move(node);
}

void MemoryFiles::putLink(const std::string& path, std::string target) {
    auto node = newNode();
    node->kind = Kind::Link;
    node->data = std::move(target);
    node->mode = 0777;
    files_[path] = std::move(node);
}

void MemoryFiles::putOther(const std::string& path) {
    auto node = newNode();
    node->kind = Kind::Other;
    node->mode = 0755;
    files_[path] = std::move(node);
}

void MemoryFiles::putUnreadable(const std::string& path, std::string bytes) {
    put(path, std::move(bytes), 0200);
    // This has to follow put(), which makes a new node. openRead looks at this flag and not at the
    // mode, so 0200 alone would not stop a read.
    files_[path]->unreadable = true;
}

void MemoryFiles::setOwnerOf(const std::string& path, uid_t owner) {
    auto it = files_.find(path);
    if (it != files_.end()) {
        it->second->owner = owner;
    }
}

bool MemoryFiles::exists(const std::string& path) const { return files_.count(path) != 0; }

std::string MemoryFiles::contents(const std::string& path) const {
    auto it = files_.find(path);
    // Links are not followed here: the name of a link gives an empty string.
    return it != files_.end() && it->second->kind == Kind::Regular ? it->second->data : std::string();
}

mode_t MemoryFiles::mode(const std::string& path) const {
    auto it = files_.find(path);
    return it != files_.end() ? it->second->mode : 0;
}

std::vector<std::string> MemoryFiles::names() const {
    std::vector<std::string> all;
    for (const auto& entry : files_) {
        all.push_back(entry.first);
    }
    return all;
}

OpenStatus MemoryFiles::openRead(const std::string& path, int& fd) {
    fd = -1;
    if (failing(FsOp::OpenRead)) {
        return OpenStatus::Failed;
    }
    // Links are followed, as open() does.
    std::string name = path;
    // The limit ends a loop such as a -> b -> a with Failed. A link whose target is missing ends
    // earlier, with NotFound.
    for (int hop = 0; hop < 40; ++hop) {
        auto it = files_.find(name);
        if (it == files_.end()) {
            return OpenStatus::NotFound;
        }
        const Node& node = *it->second;
        if (node.kind == Kind::Link) {
            name = node.data;
            continue;
        }
        if (node.kind != Kind::Regular || node.unreadable) {
            return OpenStatus::Failed;
        }
        fd = nextFd_++;
        // The descriptor shares ownership of the node, which therefore outlives a remove or a
        // replacement of its name.
        open_[fd] = Descriptor{it->second, 0, false};
        return OpenStatus::Ok;
    }
    return OpenStatus::Failed;
}

namespace {

// A held copy in memory of the process's own.
class StringCopy final : public HeldCopy {
public:
    explicit StringCopy(std::string bytes) : bytes_(std::move(bytes)) {}
    [[nodiscard]] char* data() const noexcept override { return bytes_.data(); }
    [[nodiscard]] std::size_t size() const noexcept override { return bytes_.size(); }

private:
    // Mutable because data() is const yet hands out a pointer through which the bytes may be
    // changed.
    mutable std::string bytes_;
};

}  // namespace

bool MemoryFiles::holdCopy(int fd, std::unique_ptr<HeldCopy>& copy) {
    copy.reset();
    Descriptor* found = descriptor(fd);
    // The order matters: failing() comes last, so a call refused for another reason is not counted
    // as a Read and does not use up an armed failure. An empty file gives no copy.
    if (!holdsCopies_ || found == nullptr || found->writing || found->node->data.empty() || failing(FsOp::Read)) {
        return false;
    }
    copy = std::make_unique<StringCopy>(found->node->data);
    return true;
}

long MemoryFiles::read(int fd, char* buffer, std::size_t size) {
    // Counted before the descriptor is looked at, so a read through a bad descriptor moves the
    // count as well.
    if (failing(FsOp::Read)) {
        return -1;
    }
    Descriptor* found = descriptor(fd);
    if (found == nullptr) {
        return -1;
    }
    Descriptor& d = *found;
    if (d.writing) {
        misuse("a read from a descriptor opened for writing");
        return -1;
    }
    const std::string& data = d.node->data;
    // The inner min keeps the unsigned subtraction from wrapping. With 10 bytes, position 8 and a
    // size of 64, n is 2; at position 10 it is 0, the end of the file.
    std::size_t n = std::min(size, data.size() - std::min(d.position, data.size()));
    if (readChunk_ > 0) {
        // With a limit of 4, a file of 6 bytes comes as 4, 2 and then 0 bytes, however large the
        // buffer is.
        n = std::min(n, readChunk_);
    }
    std::memcpy(buffer, data.data() + d.position, n);
    d.position += n;
    return static_cast<long>(n);
}

bool MemoryFiles::write(int fd, const char* data, std::size_t size) {
    if (failing(FsOp::Write)) {
        return false;
    }
    Descriptor* d = descriptor(fd);
    if (d == nullptr) {
        return false;
    }
    if (!d->writing) {
        misuse("a write to a descriptor opened for reading");
        return false;
    }
    // Writes go to the end of the data whatever the position is, so two writers on one descriptor
    // add their bytes in the order of their writes.
    d->node->data.append(data, size);
    return true;
}

bool MemoryFiles::sync(int fd) { return !failing(FsOp::Sync) && descriptor(fd) != nullptr; }

bool MemoryFiles::close(int fd) {
    // Asked first, so that the call is counted even for a bad descriptor, while the close itself
    // is still carried out below.
    const bool fail = failing(FsOp::Close);
    (void)descriptor(fd);
    auto it = open_.find(fd);
    // Only the descriptor that holds the lock drops it; closing another one of the same file
    // leaves the lock in place.
    if (it != open_.end() && it->second.node->lockedBy == fd) {
        it->second.node->lockedBy = 0;  // closing drops the kernel lock
    }
    const bool known = open_.erase(fd) != 0;  // the descriptor is gone either way
    return known && !fail;
}

bool MemoryFiles::queryLink(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    auto it = files_.find(path);
    if (it == files_.end()) {
        return false;
    }
    // The node under the name itself is described, so a link shows as a link; queryPath describes
    // what it leads to.
    describe(*it->second, info);
    return true;
}

bool MemoryFiles::queryPath(const std::string& path, FileInfo& info) {
    info = FileInfo{};
    std::string name = path;
    for (int hop = 0; hop < 40; ++hop) {
        auto it = files_.find(name);
        if (it == files_.end()) {
            return false;
        }
        if (it->second->kind != Kind::Link) {
            describe(*it->second, info);
            return true;
        }
        name = it->second->data;
    }
    return false;
}

bool MemoryFiles::queryOpen(int fd, FileInfo& info) {
    info = FileInfo{};
    const Descriptor* d = descriptor(fd);
    if (d == nullptr) {
        return false;
    }
    describe(*d->node, info);
    return true;
}

bool MemoryFiles::mayFollowLink(const std::string& path) {
    // Paths are compared as text, so a refusal holds just for the spelling given to refuseLink.
    return std::find(refusedLinks_.begin(), refusedLinks_.end(), path) == refusedLinks_.end();
}

bool MemoryFiles::mayReplace(const std::string& path, const FileInfo&) {
    return std::find(refusedReplace_.begin(), refusedReplace_.end(), path) == refusedReplace_.end();
}

int MemoryFiles::openLockFile(const std::string& path, mode_t mode, bool& created) {
    created = false;
    if (failing(FsOp::Lock)) {
        errno = EIO;
        return -1;
    }
    auto it = files_.find(path);
    if (it == files_.end()) {
        // Everything that takes memory first, as the system's open takes
        // none once the file is made.
        auto node = newNode();
        node->mode = mode;
        // This placeholder takes the slot that the assignment below fills, so that step needs no
        // new map entry once the file exists. If adding the file throws, the slot is taken out
        // again and both maps are as before.
        open_.emplace(nextFd_, Descriptor{});
        try {
            it = files_.emplace(path, node).first;
        } catch (...) {
            open_.erase(nextFd_);
            throw;
        }
        created = true;
    } else if (it->second->kind != Kind::Regular) {
        errno = EEXIST;
        return -1;
    } else if (it->second->unreadable) {
        errno = EBUSY;  // stands for a file of another user that this one may not open
        return -1;
    }
    const int fd = nextFd_++;
    // Opened as writing, so a read through a lock descriptor counts as a misuse.
    open_[fd] = Descriptor{it->second, 0, true};
    return fd;
}

LockStatus MemoryFiles::tryLock(int fd) {
    Descriptor* d = descriptor(fd);
    if (d == nullptr) {
        errno = EBADF;
        return LockStatus::Failed;
    }
    Node& node = *d->node;
    // The holder may ask again and gets Locked. Descriptor numbers start at 3, so neither 0 (no
    // lock) nor kElsewhere can be mistaken for one.
    if (node.lockedBy != 0 && node.lockedBy != fd) {
        if (node.lockedBy != kElsewhere) {
            misuse("the writers' lock taken twice");
        }
        return LockStatus::Busy;
    }
    node.lockedBy = fd;
    return LockStatus::Locked;
}

bool MemoryFiles::touch(int fd) {
    Descriptor* d = descriptor(fd);
    if (d == nullptr) {
        return false;
    }
    // Moving the clock by one gives each touch a later time than the one before, even when nothing
    // sleeps in between.
    d->node->modifiedNs = ++clock_;
    return true;
}

void MemoryFiles::sleepNs(std::int64_t ns) {
    // The clock moves before the hook runs, so a touchElsewhere made from onSleep is stamped after
    // the sleep.
    clock_ += ns;
    if (onSleep) {
        onSleep();
    }
}

int MemoryFiles::heldLocks() const {
    int held = 0;
    for (const auto& [fd, d] : open_) {
        // A lock held elsewhere matches no descriptor number and is not counted.
        held += d.node->lockedBy == fd ? 1 : 0;
    }
    return held;
}

void MemoryFiles::lockElsewhere(const std::string& path) {
    auto it = files_.find(path);
    if (it == files_.end()) {
        it = files_.emplace(path, newNode()).first;
        it->second->mode = 0200;
    }
    it->second->lockedBy = kElsewhere;
    it->second->modifiedNs = ++clock_;
}

void MemoryFiles::touchElsewhere(const std::string& path) {
    auto it = files_.find(path);
    if (it != files_.end()) {
        it->second->modifiedNs = ++clock_;
    }
}

void MemoryFiles::unlockElsewhere(const std::string& path, bool remove) {
    auto it = files_.find(path);
    if (it == files_.end()) {
        return;
    }
    // The lock goes before the name does: a descriptor already open on this node can then lock it,
    // though the file no longer has a name.
    it->second->lockedBy = 0;
    if (remove) {
        files_.erase(it);
    }
}

bool MemoryFiles::readLink(const std::string& path, std::string& target) {
    auto it = files_.find(path);
    if (it == files_.end() || it->second->kind != Kind::Link) {
        return false;
    }
    target = it->second->data;
    return true;
}

int MemoryFiles::createExclusive(const std::string& path) {
    // failing() stands first, so an attempt on a name that is taken counts too.
    if (failing(FsOp::CreateExclusive) || files_.count(path) != 0) {
        return -1;
    }
    auto node = newNode();
    node->mode = 0600;
    // The descriptor first: nothing is made when memory runs out.
    const int fd = nextFd_;
    open_[fd] = Descriptor{node, 0, true};
    try {
        files_[path] = node;
    } catch (...) {
        open_.erase(fd);
        throw;
    }
    // Moved on only when both maps hold the file; after an exception the next open gets this same
    // number.
    ++nextFd_;
    return fd;
}

bool MemoryFiles::setOwner(int fd, uid_t, gid_t) {
    // No owner is stored: queries go on showing the node's old one, which setOwnerOf changes.
    return !failing(FsOp::SetOwner) && descriptor(fd) != nullptr;
}

bool MemoryFiles::setMode(int fd, mode_t mode) {
    if (failing(FsOp::SetMode)) {
        return false;
    }
    Descriptor* d = descriptor(fd);
    if (d == nullptr) {
        return false;
    }
    d->node->mode = mode;
    return true;
}

bool MemoryFiles::rename(const std::string& from, const std::string& to) {
    if (failing(FsOp::Rename)) {
        return false;
    }
    auto it = files_.find(from);
    if (it == files_.end()) {
        return false;
    }
    // Held here so that the node survives the erase. Its inode and open descriptors stay the same
    // under the new name, and a rename onto itself ends with the file still there.
    std::shared_ptr<Node> node = it->second;
    files_.erase(it);
    files_[to] = std::move(node);
    return true;
}

bool MemoryFiles::remove(const std::string& path) {
    if (failing(FsOp::Remove)) {
        return false;
    }
    return files_.erase(path) != 0;
}

// Has no FsOp of its own, so it is neither counted nor made to fail; calls(FsOp::Sync) covers file
// syncs alone.
bool MemoryFiles::syncDirectory(const std::string&, int) { return true; }

}  // namespace quillet::test
