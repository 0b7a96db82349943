#include "inifile/file_replace.h"

#include <cerrno>
#include <new>

namespace quillet {

namespace {

// Where the new content goes: a new file under the temporary name, removed
// again on every failure.
class ReplacementFile {
public:
    ReplacementFile(FileServices& fs, std::string path, const std::string& target)
        : fs_(fs), path_(std::move(path)), target_(target) {}
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() { discard(); }

    // A regular file of that name that a writer of the target made is
    // removed whatever its bits: while the writers' lock is held, only a
    // save that was killed can have left it (with the target's bits,
    // read-only ones too). A symbolic link, a non-file or a file of a user
    // who may not write the target is left alone and named, for a person
    // to remove: nobody else can make a save fail for good.
    [[nodiscard]] bool create(FileError* why) {
        FileInfo info;
        if (fs_.queryLink(path_, info)) {
            const Obstacle obstacle = obstacleOf(fs_, info, target_);
            if (obstacle != Obstacle::None) {
                failAbout(why, FileFailure::InTheWay, obstacle, path_);
                return false;
            }
            if (!fs_.remove(path_)) {
                failAbout(why, FileFailure::InTheWay, Obstacle::Stays, path_, errno);
                return false;
            }
        }
        fd_ = fs_.createExclusive(path_);
        created_ = fd_ >= 0;
        if (created_) {
            // A second descriptor of the new file, to flush its file system
            // after the rename where the directory cannot be opened for that
            // (a write-only directory). Without it, that flush is skipped.
            (void)fs_.openRead(path_, flushFd_);
        } else {
            const int error = errno;
            FileInfo now;
            if (error == EEXIST && fs_.queryLink(path_, now)) {
                // Put there since it was looked at: not this save's to remove.
                const Obstacle obstacle = obstacleOf(fs_, now, target_);
                failAbout(why, FileFailure::InTheWay, obstacle == Obstacle::None ? Obstacle::Stays : obstacle,
                          path_, obstacle == Obstacle::None ? EEXIST : 0);
            } else {
                fail(why, FileFailure::WriteFailed, error);
            }
        }
        return created_;
    }
    [[nodiscard]] int fd() const noexcept { return fd_; }
    const std::string& path() const noexcept { return path_; }

    // A descriptor of the file for flushing its file system (-1: none).
    [[nodiscard]] int flushFd() const noexcept { return flushFd_; }

    // Gives the file its owner and bits, flushes it to disk and closes it.
    [[nodiscard]] bool finish(const FileInfo& like, bool setOwner, FileError* why) {
        bool ok = true;
        if (setOwner) {
            // A file given to the wrong owner may lock its owner out of it.
            ok = fs_.setOwner(fd_, like.owner, like.group);
        }
        ok = ok && fs_.setMode(fd_, like.mode);
        ok = ok && fs_.sync(fd_);
        if (!ok) {
            fail(why, FileFailure::WriteFailed, errno);
        }
        if (!fs_.close(fd_) && ok) {
            fail(why, FileFailure::WriteFailed, errno);
            ok = false;
        }
        fd_ = -1;
        return ok;
    }
    // The file now stands under its final name: nothing to remove.
    void keep() noexcept { kept_ = true; }

    void discard() noexcept {
        if (fd_ >= 0) {
            (void)fs_.close(fd_);
            fd_ = -1;
        }
        if (flushFd_ >= 0) {
            (void)fs_.close(flushFd_);
            flushFd_ = -1;
        }
        if (created_ && !kept_) {
            (void)fs_.remove(path_);
            kept_ = true;
        }
    }

private:
    FileServices& fs_;
    std::string path_;
    const std::string& target_;
    int fd_ = -1;
    int flushFd_ = -1;
    bool created_ = false;
    bool kept_ = false;
};

// Writes the first `size` bytes of the file being replaced into the new
// one: the part that the new content shares with the old. They are read
// again through a descriptor of their own, from the same file as the input.
bool copyPrefix(FileServices& fs, InputFile& input, const std::string& target, int out, std::uint64_t size,
                FileError* why) {
    StreamBuffer buffer;  // taken first: running out of memory then leaves no descriptor open
    int in = -1;
    if (fs.openRead(target, in) != OpenStatus::Ok) {
        fail(why, FileFailure::Unreadable, errno);
        return false;
    }
    // Closed on every way out, a failed allocation included; a failed close
    // of a file that was only read loses nothing.
    struct Closer {
        FileServices& fs;
        int fd;
        ~Closer() { (void)fs.close(fd); }
    } closer{fs, in};
    FileInfo reread;
    FileInfo original;
    if (!fs.queryOpen(in, reread) || !input.describe(original) || reread.device != original.device ||
        reread.inode != original.inode) {
        fail(why, FileFailure::Unreadable, 0);
        return false;
    }
    while (size > 0) {
        const std::size_t want = size < buffer.size() ? static_cast<std::size_t>(size) : buffer.size();
        const long got = fs.read(in, buffer.data(), want);
        if (got <= 0) {
            fail(why, FileFailure::Unreadable, got < 0 ? errno : 0);
            return false;
        }
        if (!fs.write(out, buffer.data(), static_cast<std::size_t>(got))) {
            fail(why, FileFailure::WriteFailed, errno);
            return false;
        }
        size -= static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

int IniReplaceFile(std::string_view fileName, const WriteLock* held, FileError* why, bool createMissing,
                   ContentProducer produce) {
    if (fileName.empty()) {
        fail(why, FileFailure::EmptyName);
        return -1;
    }
    try {
        FileServices& fs = fileServices();
        std::string target;
        if (!resolveSaveTarget(fs, IniFullPath(fileName), target, why)) {
            return -1;
        }
        const std::string directory = directoryOf(target);

        std::optional<WriteLock> ownLock;
        // A file that this thread holds in memory (a transaction's copy) is
        // under the lock that its holder took for it.
        const bool inMemory = fs.inMemory(target);
        // A held lock covers the save when it names the same lock, or the
        // same lock file in the same directory (a key that could not be made
        // from the directory's identity this time must not make the save
        // wait for its own caller's lock).
        auto lockName = [](const std::string& key) { return key.substr(key.rfind('/') + 1); };
        const std::string key =
            !inMemory && held != nullptr && held->held() ? lockPlaceOf(fs, target).key : std::string();
        if (!inMemory &&
            (held == nullptr || !held->held() ||
             (held->key() != key && (held->directory() != directory || lockName(held->key()) != lockName(key))))) {
            ownLock.emplace(WriteLock::acquire(target, why));
            if (!ownLock->held()) {
                return -1;
            }
        }

        // Only "no such file" means there is nothing to merge into: an
        // existing file that cannot be read must not be replaced.
        FileInfo targetInfo;
        std::optional<InputFile> input;
        if (!fs.queryLink(target, targetInfo)) {
            // A name that could not be looked at may still be a file: only
            // an open that reports "no such file" settles that it is none.
            int probe = -1;
            OpenStatus opened = fs.openRead(target, probe);
            const int error = errno;
            if (probe >= 0) {
                (void)fs.close(probe);
            }
            if (opened != OpenStatus::NotFound) {
                fail(why, FileFailure::Unreadable, error);
                return -1;
            }
        } else {
            if (!targetInfo.isRegular) {
                fail(why, FileFailure::NotRegular);
                return -1;
            }
            // Where the kernel would refuse to open the file for writing
            // (a file of another user in a sticky directory), it is not
            // replaced either.
            if (!fs.mayReplace(target, targetInfo)) {
                fail(why, FileFailure::WriteFailed, EACCES);
                return -1;
            }
            OpenStatus opened = InputFile::open(fs, target, input);
            if (opened == OpenStatus::Failed) {
                fail(why, FileFailure::Unreadable, errno);
                return -1;
            }
            if (opened == OpenStatus::NotFound) {
                targetInfo = FileInfo{};
            }
        }
        if (!input && !createMissing) {
            return 0;  // nothing there, and nothing to be made
        }

        // The output is made only once the new content differs from the old:
        // a save that changes nothing makes no temporary file and leaves the
        // file, and its times, alone.
        const std::string outputName = temporaryNameOf(target);
        ReplacementFile output(fs, outputName, target);
        bool openFailed = false;
        auto openOutput = [&](std::uint64_t prefix) -> int {
            if (!output.create(why) || (prefix > 0 && !copyPrefix(fs, *input, target, output.fd(), prefix, why))) {
                openFailed = true;
                return -1;
            }
            return output.fd();
        };
        TextWriter writer(fs, openOutput);
        ProduceStatus produced = produce(input ? &*input : nullptr, writer);
        if (input) {
            input->close();
        }
        if (openFailed) {
            return -1;
        }
        switch (produced) {
        case ProduceStatus::Ok:
            if (!writer.changed()) {
                return 0;
            }
            break;
        case ProduceStatus::Unchanged:
            return 0;
        case ProduceStatus::ReadFailed:
            fail(why, FileFailure::Unreadable);
            return -1;
        case ProduceStatus::WriteFailed:
            fail(why, FileFailure::WriteFailed, errno);
            return -1;
        case ProduceStatus::DamagedKeys:
            fail(why, FileFailure::DamagedList);
            return -1;
        }

        FileInfo like = targetInfo;
        if (!targetInfo.exists) {
            like.mode = fs.newFileMode();
        }
        if (!output.finish(like, targetInfo.exists, why)) {
            return -1;
        }
        // A lock file removed by hand, or replaced, may be held by another
        // writer now: replacing the file could undo that writer's save.
        if (!inMemory && !(ownLock ? *ownLock : *held).stillHeld(why)) {
            return -1;
        }
        if (!fs.rename(outputName, target)) {
            fail(why, FileFailure::WriteFailed, errno);
            return -1;
        }
        // The rename is done: the new content is in place. A failed flush of
        // the directory cannot undo that, so it is not reported.
        output.keep();
        (void)fs.syncDirectory(directory, output.flushFd());
        output.discard();  // only the flush descriptor is left to close
        return 0;
    } catch (const std::bad_alloc&) {
        fail(why, FileFailure::OutOfMemory);
        return -1;
    }
}

}  // namespace quillet
