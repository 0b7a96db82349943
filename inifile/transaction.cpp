#include "inifile/transaction.h"

#include <cerrno>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "inifile/file_replace.h"

namespace quillet {

namespace {

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name's directory by its identity, so that every spelling of a path
// (relative, through links to the directory, with "..") names the same.
std::string directoryKey(FileServices& fs, const std::string& target) {
    const std::string directory = directoryOf(target);
    FileInfo info;
    if (fs.queryPath(directory, info)) {
        return std::to_string(info.device) + ":" + std::to_string(info.inode);
    }
    return directory;
}

// One file of a transaction: the copy, and what the file was.
struct CopiedFile {
    std::string target;        // the full name, links followed
    std::string directory;     // directoryKey of the target
    std::string name;          // its last part
    std::optional<std::string> original;  // as read (none: there was no file)
    std::optional<std::string> bytes;     // the copy
    std::optional<std::string> temporary; // a replacement being written
    std::string spare;         // the memory of an earlier copy, for the next
    FileInfo info;             // the file as it was (or as a new one would be)
    WriteLock lock;
};

// Whether `name` is a temporary name of the file `file`: its name with the
// last byte replaced by '$', or with a '$' added.
bool isTemporaryName(const std::string& name, const std::string& file) {
    if (name.size() == file.size() && !name.empty() && name.back() == '$' && name != file) {
        return name.compare(0, name.size() - 1, file, 0, file.size() - 1) == 0;
    }
    return name.size() == file.size() + 1 && name.back() == '$' && name.compare(0, file.size(), file) == 0;
}

// The file services of a thread with transactions: each file of one is
// served from its copy (and so is its temporary file); everything else goes
// to the services below.
class CopyServices final : public FileServices {
public:
    explicit CopyServices(FileServices& base) : base_(base) {}

    std::vector<std::unique_ptr<CopiedFile>> files;

    struct Match {
        CopiedFile* file = nullptr;
        bool temporary = false;
    };

    Match match(const std::string& path) {
        if (files.empty()) {
            return {};
        }
        std::string target;
        if (!resolveSaveTarget(base_, IniFullPath(path), target)) {
            return {};
        }
        const std::string directory = directoryKey(base_, target);
        const std::string name = baseNameOf(target);
        for (const auto& file : files) {
            if (file->directory != directory) {
                continue;
            }
            if (file->name == name) {
                return {file.get(), false};
            }
            if (isTemporaryName(name, file->name)) {
                return {file.get(), true};
            }
        }
        return {};
    }

    OpenStatus openRead(const std::string& path, int& fd) override {
        const Match m = match(path);
        if (m.file == nullptr) {
            return base_.openRead(path, fd);
        }
        if (!(m.temporary ? m.file->temporary : m.file->bytes)) {
            fd = -1;
            errno = ENOENT;
            return OpenStatus::NotFound;
        }
        fd = open(m);
        return OpenStatus::Ok;
    }

    long read(int fd, char* buffer, std::size_t size) override {
        auto at = open_.find(fd);
        if (at == open_.end()) {
            return base_.read(fd, buffer, size);
        }
        const std::optional<std::string>& data = content(at->second);
        if (!data) {
            return -1;
        }
        const std::size_t left = data->size() > at->second.position ? data->size() - at->second.position : 0;
        const std::size_t n = left < size ? left : size;
        data->copy(buffer, n, at->second.position);
        at->second.position += n;
        return static_cast<long>(n);
    }

    bool write(int fd, const char* data, std::size_t size) override {
        auto at = open_.find(fd);
        if (at == open_.end()) {
            return base_.write(fd, data, size);
        }
        std::optional<std::string>& into =
            at->second.temporary ? at->second.file->temporary : at->second.file->bytes;
        if (!into) {
            return false;
        }
        into->append(data, size);
        return true;
    }

    bool sync(int fd) override { return open_.count(fd) != 0 || base_.sync(fd); }

    bool close(int fd) override {
        if (open_.erase(fd) != 0) {
            return true;
        }
        return base_.close(fd);
    }

    bool queryLink(const std::string& path, FileInfo& info) override {
        FileInfo link;
        if (base_.queryLink(path, link) && link.isSymlink) {
            info = link;  // links stay what they are on the disk
            return true;
        }
        return describe(path, info, [&] { return base_.queryLink(path, info); });
    }

    bool queryPath(const std::string& path, FileInfo& info) override {
        return describe(path, info, [&] { return base_.queryPath(path, info); });
    }

    bool queryOpen(int fd, FileInfo& info) override {
        auto at = open_.find(fd);
        if (at == open_.end()) {
            return base_.queryOpen(fd, info);
        }
        info = at->second.file->info;
        info.exists = true;
        info.isRegular = true;
        info.isSymlink = false;
        info.size = content(at->second) ? content(at->second)->size() : 0;
        if (at->second.temporary) {
            info.inode = ~info.inode;
        }
        return true;
    }

    bool readLink(const std::string& path, std::string& target) override { return base_.readLink(path, target); }

    int createExclusive(const std::string& path) override {
        const Match m = match(path);
        if (m.file == nullptr || !m.temporary) {
            return m.file == nullptr ? base_.createExclusive(path) : failWith(EEXIST);
        }
        if (m.file->temporary) {
            return failWith(EEXIST);
        }
        // The memory of the copy that the last replace left behind is
        // used again: a replace of a large copy then costs no new pages.
        m.file->temporary.emplace(std::move(m.file->spare));
        m.file->temporary->clear();
        if (m.file->bytes) {
            m.file->temporary->reserve(m.file->bytes->size() + 4096);
        }
        return open(m);
    }

    bool setOwner(int fd, uid_t owner, gid_t group) override {
        return open_.count(fd) != 0 || base_.setOwner(fd, owner, group);
    }
    bool setMode(int fd, mode_t mode) override { return open_.count(fd) != 0 || base_.setMode(fd, mode); }

    bool rename(const std::string& from, const std::string& to) override {
        const Match source = match(from);
        const Match destination = match(to);
        if (source.file == nullptr && destination.file == nullptr) {
            renamedInMemory_ = false;
            return base_.rename(from, to);
        }
        if (source.file == nullptr || !source.temporary || destination.file != source.file ||
            destination.temporary || !source.file->temporary) {
            errno = EXDEV;
            return false;
        }
        if (source.file->bytes) {
            source.file->spare = std::move(*source.file->bytes);
        }
        source.file->bytes = std::move(source.file->temporary);
        source.file->temporary.reset();
        renamedInMemory_ = true;
        return true;
    }

    bool remove(const std::string& path) override {
        const Match m = match(path);
        if (m.file == nullptr) {
            return base_.remove(path);
        }
        std::optional<std::string>& gone = m.temporary ? m.file->temporary : m.file->bytes;
        if (!gone) {
            errno = ENOENT;
            return false;
        }
        gone.reset();
        return true;
    }

    // A replace of a copy has nothing on the disk to flush.
    bool syncDirectory(const std::string& dir, int sameFileSystem) override {
        return renamedInMemory_ || base_.syncDirectory(dir, sameFileSystem);
    }
    mode_t newFileMode() override { return base_.newFileMode(); }
    bool mayFollowLink(const std::string& path) override { return base_.mayFollowLink(path); }
    bool mayReplace(const std::string& path, const FileInfo& info) override {
        return match(path).file != nullptr || base_.mayReplace(path, info);
    }
    int openLockFile(const std::string& path, mode_t mode, bool& created) override {
        return base_.openLockFile(path, mode, created);
    }
    LockStatus tryLock(int fd) override { return base_.tryLock(fd); }
    bool touch(int fd) override { return base_.touch(fd); }
    std::int64_t clockNs() override { return base_.clockNs(); }
    void sleepNs(std::int64_t ns) override { base_.sleepNs(ns); }
    bool currentDirectory(std::string& dir) override { return base_.currentDirectory(dir); }

private:
    struct OpenCopy {
        CopiedFile* file;
        bool temporary;
        std::size_t position;
    };

    static int failWith(int error) noexcept {
        errno = error;
        return -1;
    }

    int open(const Match& m) {
        const int fd = nextFd_++;
        open_[fd] = OpenCopy{m.file, m.temporary, 0};
        return fd;
    }

    static std::optional<std::string>& content(OpenCopy& copy) {
        return copy.temporary ? copy.file->temporary : copy.file->bytes;
    }

    template <typename Otherwise>
    bool describe(const std::string& path, FileInfo& info, Otherwise otherwise) {
        const Match m = match(path);
        if (m.file == nullptr) {
            return otherwise();
        }
        const std::optional<std::string>& data = m.temporary ? m.file->temporary : m.file->bytes;
        if (!data) {
            info = FileInfo{};
            errno = ENOENT;
            return false;
        }
        info = m.file->info;
        info.exists = true;
        info.isRegular = true;
        info.isSymlink = false;
        info.size = data->size();
        if (m.temporary) {
            info.inode = ~info.inode;
        }
        return true;
    }

    FileServices& base_;
    std::map<int, OpenCopy> open_;
    int nextFd_ = 1 << 29;  // far above the descriptors of the system
    bool renamedInMemory_ = false;
};

// The transactions of this thread; they end with it, unwritten.
struct ThreadTransactions {
    std::unique_ptr<CopyServices> services;

    ~ThreadTransactions() { endAll(); }

    CopyServices& get() {
        if (!services) {
            services = std::make_unique<CopyServices>(baseFileServices());
        }
        return *services;
    }

    void endAll() noexcept {
        setThreadFileServices(nullptr);
        if (services) {
            services->files.clear();  // each lock is let go
        }
    }

    // Takes the file out of the transactions (its lock with it).
    std::unique_ptr<CopiedFile> take(CopiedFile* file) noexcept {
        std::unique_ptr<CopiedFile> taken;
        auto& files = services->files;
        for (auto at = files.begin(); at != files.end(); ++at) {
            if (at->get() == file) {
                taken = std::move(*at);
                files.erase(at);
                break;
            }
        }
        if (files.empty()) {
            setThreadFileServices(nullptr);
        }
        return taken;
    }
};

thread_local ThreadTransactions transactions;

// The file of this thread's transaction on `fileName`, or nullptr.
CopiedFile* transactionOf(std::string_view fileName) {
    if (!transactions.services || transactions.services->files.empty()) {
        return nullptr;
    }
    return transactions.services->match(std::string(fileName)).file;
}

bool holdsNul(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

// The whole file, every byte; none when there is no file.
bool readWhole(FileServices& fs, const std::string& target, std::optional<std::string>& bytes, FileError* why) {
    int fd = -1;
    const OpenStatus opened = fs.openRead(target, fd);
    if (opened == OpenStatus::NotFound) {
        bytes.reset();
        return true;
    }
    if (opened != OpenStatus::Ok) {
        fail(why, FileFailure::Unreadable, errno);
        return false;
    }
    struct Closer {
        FileServices& fs;
        int fd;
        ~Closer() { (void)fs.close(fd); }
    } closer{fs, fd};
    std::string data;
    StreamBuffer buffer;
    for (;;) {
        const long got = fs.read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            fail(why, FileFailure::Unreadable, errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        data.append(buffer.data(), static_cast<std::size_t>(got));
    }
    bytes = std::move(data);
    return true;
}

}  // namespace

int IniBeginTransaction(std::string_view fileName, FileError* why) {
    if (fileName.empty()) {
        fail(why, FileFailure::EmptyName);
        return -1;
    }
    if (holdsNul(fileName)) {
        fail(why, FileFailure::Unreadable, ENOENT);
        return -1;
    }
    try {
        if (transactionOf(fileName) != nullptr) {
            fail(why, FileFailure::TransactionBegun);
            return -1;
        }
        FileServices& base = baseFileServices();
        auto file = std::make_unique<CopiedFile>();
        if (!resolveSaveTarget(base, IniFullPath(fileName), file->target, why)) {
            return -1;
        }
        file->directory = directoryKey(base, file->target);
        file->name = baseNameOf(file->target);
        file->lock = WriteLock::hold(file->target, why);
        if (!file->lock.held()) {
            return -1;
        }
        FileInfo info;
        if (base.queryLink(file->target, info)) {
            if (!info.isRegular) {
                fail(why, FileFailure::NotRegular);
                return -1;
            }
            file->info = info;
        } else {
            file->info.mode = base.newFileMode();
        }
        if (!readWhole(base, file->target, file->original, why)) {
            return -1;
        }
        file->bytes = file->original;
        CopyServices& services = transactions.get();
        services.files.push_back(std::move(file));
        setThreadFileServices(&services);
        return 0;
    } catch (const std::bad_alloc&) {
        fail(why, FileFailure::OutOfMemory);
        return -2;
    }
}

int IniCommitTransaction(std::string_view fileName, FileError* why) {
    try {
        CopiedFile* found = holdsNul(fileName) ? nullptr : transactionOf(fileName);
        if (found == nullptr) {
            fail(why, FileFailure::NoTransaction);
            return -1;
        }
        // Out of the transaction first: the replace then reaches the disk.
        std::unique_ptr<CopiedFile> file = transactions.take(found);
        if (file->bytes == file->original || !file->bytes) {
            return 0;  // nothing changed: nothing is written
        }
        const std::string& bytes = *file->bytes;
        return IniReplaceFile(file->target, &file->lock, why, true, [&](InputFile*, TextWriter& out) {
            out.raw(bytes.data(), bytes.size());
            return out.flush() ? ProduceStatus::Ok : ProduceStatus::WriteFailed;
        });
    } catch (const std::bad_alloc&) {
        fail(why, FileFailure::OutOfMemory);
        return -2;
    }
}

int IniRollbackTransaction(std::string_view fileName, FileError* why) {
    try {
        CopiedFile* found = holdsNul(fileName) ? nullptr : transactionOf(fileName);
        if (found == nullptr) {
            fail(why, FileFailure::NoTransaction);
            return -1;
        }
        (void)transactions.take(found);
        return 0;
    } catch (const std::bad_alloc&) {
        fail(why, FileFailure::OutOfMemory);
        return -2;
    }
}

void IniEndThreadTransactions() noexcept { transactions.endAll(); }

}  // namespace quillet
