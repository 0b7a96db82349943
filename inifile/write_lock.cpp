// The writers' lock: a kernel lock on a transient lock file beside the file
// saved, shared inside the process through a small registry.
//
// Why a lock file and not the directory: a lock on the directory needs the
// directory opened for reading, which fails in a directory that a user may
// write but not read, and lets any process that may read the directory hold
// every save into it up. A write lock on a file needs the file opened for
// writing, and the lock file gets only the write bits of the file saved.
//
// Why the wait restarts: writers poll for the lock, and under contention a
// poller may lose the race to whoever comes next many times over. That is
// no reason to give up while the lock keeps changing hands; only one holder
// that keeps it for the whole bound is. Hands change visibly: the holder
// removes the lock file before it lets go, and each holder holds a file it
// made (a file left by a killed holder is replaced by a new one). Which
// file stands there is told by its device, inode and birth time, none of
// which touching or writing it changes: nobody but a holder restarts a wait.
//
// Why nothing that a process may not use is waited for: a file at the lock
// name that it cannot open, a link, a non-file, or a file of a user who may
// not write the file saved, would hold every save up for the whole bound
// while no writer holds anything. Such a file is named in the failure at
// once, for a person to remove.
// A process that let go of a lock that others waited for, and comes straight
// back for it, first gives them a moment to take their turn.
//
// Inside the process the lock belongs to one thread at a time: the one whose
// WriteLocks hold it. Another thread waits for them all to go, exactly as
// another process waits (the same bound, restarted whenever the lock changes
// hands, and the same answer); the owner's own calls never wait for it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include <climits>
#include <sys/stat.h>

#include "inifile/ini_file.h"

namespace quillet {

namespace {

constexpr int kMaxLinkHops = 40;
constexpr std::int64_t kFirstPauseNs = 100'000;
constexpr std::int64_t kLongestPauseNs = 1'000'000;
// After letting go of a lock that others were waiting for, a process that
// comes straight back for it gives the waiters this long to take their
// turn: they poll, while it would otherwise be first every time.
constexpr std::int64_t kTurnNs = 2'000'000;
constexpr std::size_t kNameMax = NAME_MAX;
const char kLockSuffix[] = ".lock";

bool sameFile(const FileInfo& a, const FileInfo& b) noexcept {
    return a.device == b.device && a.inode == b.inode && a.bornNs == b.bornNs;
}

// The holder removes the lock file, if it is still the one it locked, and
// then lets go.
void releaseKernelLock(FileServices& fs, const std::string& path, int fd) noexcept {
    FileInfo mine;
    FileInfo there;
    if (fs.queryOpen(fd, mine) && fs.queryLink(path, there) && sameFile(mine, there)) {
        (void)fs.remove(path);
    }
    (void)fs.close(fd);
}

// Which lock file stands at the lock name, if any. Only a holder changes
// that (it removes its file before letting go, and the next holder makes a
// new one): touching or writing the file leaves it the same.
struct LockFileSeen {
    bool there = false;
    FileInfo info;
    bool operator==(const LockFileSeen& other) const noexcept {
        return there == other.there && (!there || sameFile(info, other.info));
    }
};

LockFileSeen seeLockFile(FileServices& fs, const std::string& path) {
    LockFileSeen seen;
    seen.there = fs.queryLink(path, seen.info);
    return seen;
}

// Why the lock file at `path` cannot be used, after a failed open (errno).
Obstacle obstacleAfterOpen(FileServices& fs, const std::string& path, int error) {
    if (error == EBUSY) {
        return Obstacle::CannotOpen;
    }
    if (error != EEXIST) {
        return Obstacle::None;
    }
    FileInfo info;
    return fs.queryLink(path, info) && info.isSymlink ? Obstacle::Link : Obstacle::NotRegular;
}

// Takes the kernel lock of the lock file at `path`, for a save of `target`.
// Returns the descriptor that holds it, or -1 with `failure` set.
int takeKernelLock(FileServices& fs, const std::string& path, const std::string& target, std::int64_t notBefore,
                   bool& contended, FileError& failure) {
    contended = false;
    const std::int64_t early = notBefore - fs.clockNs();
    if (early > 0) {
        fs.sleepNs(early);
    }
    // Only processes that may write the file saved may open the lock file:
    // it gets the file's write bits (those a new file would get when there
    // is none yet), and its owner's always, so that a second process of the
    // same user can open it.
    FileInfo targetInfo;
    const bool targetExists = fs.queryLink(target, targetInfo) && targetInfo.isRegular;
    const mode_t bits = targetExists ? targetInfo.mode : fs.newFileMode();
    const mode_t mode = S_IWUSR | (bits & (S_IWGRP | S_IWOTH));

    LockFileSeen seen = seeLockFile(fs, path);
    std::int64_t deadline = fs.clockNs() + WriteLock::kLockBound;
    std::int64_t pause = kFirstPauseNs;
    for (;;) {
        bool retryNow = false;
        bool created = false;
        const int fd = fs.openLockFile(path, mode, created);
        if (fd < 0) {
            // Nothing at the lock name that this process cannot use is
            // waited for: only a writer of the file may hold its saves up.
            // A writer's lock file that this process may not open (its
            // owner could not give it the file's group) is waited for like
            // any holder's.
            const int error = errno;
            const Obstacle obstacle = obstacleAfterOpen(fs, path, error);
            FileInfo found;
            if (obstacle == Obstacle::CannotOpen && fs.queryLink(path, found) &&
                obstacleOf(fs, found, target) == Obstacle::None) {
                contended = true;
            } else if (obstacle != Obstacle::None) {
                failAbout(&failure, FileFailure::InTheWay, obstacle, path);
                return -1;
            } else {
                failure = FileError{FileFailure::LockFailed, error};
                return -1;
            }
        } else {
            // Running out of memory between the open and the return must
            // not leave the descriptor, and with it a kernel lock, behind.
            try {
                if (created) {
                    // The umask must not take the group's or others' write bit:
                    // they would wait for a lock file they cannot open. The file
                    // goes to the file's owner and group where that can be done.
                    (void)fs.setMode(fd, mode);
                    if (targetExists) {
                        (void)fs.setOwner(fd, targetInfo.owner, targetInfo.group);
                    }
                } else {
                    FileInfo found;
                    const Obstacle obstacle =
                        fs.queryOpen(fd, found) ? obstacleOf(fs, found, target) : Obstacle::None;
                    if (obstacle != Obstacle::None) {
                        (void)fs.close(fd);
                        failAbout(&failure, FileFailure::InTheWay, obstacle, path);
                        return -1;
                    }
                }
                const LockStatus status = fs.tryLock(fd);
                const int error = errno;
                contended = contended || status == LockStatus::Busy;
                if (status == LockStatus::Locked) {
                    FileInfo mine;
                    FileInfo there;
                    if (fs.queryOpen(fd, mine) && fs.queryLink(path, there) && sameFile(mine, there)) {
                        if (mine.size == 0) {
                            // Marked, so that a file left by a killed holder is
                            // known as one (a file left unmarked is only held as
                            // it is by the next one).
                            (void)fs.write(fd, "1", 1);
                            return fd;
                        }
                        // Marked by a holder that is gone without removing it:
                        // the lock starts anew in a new file, so that waiters see
                        // it change hands. Where the file cannot be removed, it
                        // is held as it is.
                        if (!fs.remove(path)) {
                            return fd;
                        }
                    }
                    // The holder before removed this file meanwhile (or this one
                    // did): the lock of the file that stands there now is the one
                    // to take.
                    retryNow = true;
                }
                (void)fs.close(fd);
                if (status == LockStatus::Failed) {
                    failure = FileError{FileFailure::LockFailed, error};
                    return -1;
                }
            } catch (...) {
                (void)fs.close(fd);
                throw;
            }
        }
        const LockFileSeen now = seeLockFile(fs, path);
        if (!(now == seen)) {
            seen = now;
            deadline = fs.clockNs() + WriteLock::kLockBound;
        }
        if (fs.clockNs() >= deadline) {
            failure = FileError{FileFailure::LockTimedOut, 0};
            return -1;
        }
        if (!retryNow) {
            fs.sleepNs(pause);
            pause = std::min(pause * 2, kLongestPauseNs);
        }
    }
}

// The process's share of each lock file's kernel lock.
struct Entry {
    enum class State { Free, Taking, Held, Releasing };
    State state = State::Free;
    int refs = 0;               // WriteLocks of this process that count on it, or wait for it
    int ownerShares = 0;        // WriteLocks of the thread that owns it
    std::thread::id owner;
    unsigned handovers = 0;     // times it changed hands (a new owner; the kernel lock had)
    FileServices* fs = nullptr;  // the services that took it give it back
    int fd = -1;
    std::string path;
    unsigned attempts = 0;  // kernel lock attempts finished
    FileError lastFailure;
    bool contended = false;  // others held it while it was taken
};

struct Registry {
    std::mutex mutex;  // never held while a kernel lock is waited for
    std::condition_variable changed;
    std::map<std::string, Entry> entries;
    // Locks let go of that others were waiting for: when this process may
    // take each again (kTurnNs later). A few at most.
    std::map<std::string, std::int64_t> turns;
};

Registry& registry() {
    // Never destroyed: a WriteLock may be let go by a destructor at exit.
    static Registry* const instance = new Registry;
    return *instance;
}

// Gives up one share (with the mutex held); the last share lets the kernel
// lock go, with the mutex released meanwhile.
void leave(Registry& r, std::unique_lock<std::mutex>& guard, const std::string& key, bool owned) noexcept {
    auto it = r.entries.find(key);
    if (it == r.entries.end()) {
        return;
    }
    Entry& e = it->second;
    if (owned && e.ownerShares > 0) {
        --e.ownerShares;
    }
    --e.refs;
    if (e.refs == 0 && e.state == Entry::State::Held) {
        e.state = Entry::State::Releasing;
        const int fd = e.fd;
        e.fd = -1;
        std::string path;
        path.swap(e.path);
        FileServices* fs = e.fs;
        const bool contended = e.contended;
        guard.unlock();
        releaseKernelLock(*fs, path, fd);
        const std::int64_t released = fs->clockNs();
        guard.lock();
        e.state = Entry::State::Free;
        if (contended) {
            try {
                if (r.turns.size() >= 16) {
                    r.turns.clear();
                }
                r.turns[key] = released + kTurnNs;
            } catch (const std::bad_alloc&) {
                // Only fairness is lost.
            }
        }
    }
    if (e.refs == 0 && e.state == Entry::State::Free) {
        r.entries.erase(it);
    }
    r.changed.notify_all();
}

// Waits until no other thread owns the entry: as long as it keeps changing
// hands, and for one owner at most the bound. false when the bound passed.
bool awaitOwnership(FileServices& fs, Registry& r, std::unique_lock<std::mutex>& guard, Entry& e,
                    std::thread::id self) {
    std::int64_t deadline = 0;  // the clock is asked only when there is a wait
    unsigned seen = e.handovers;
    while (e.ownerShares != 0 && e.owner != self) {
        // While the owner itself waits for another process, this thread
        // waits for that process too, and the owner's wait is bounded.
        if (deadline == 0 || e.handovers != seen || e.state == Entry::State::Taking) {
            seen = e.handovers;
            deadline = fs.clockNs() + WriteLock::kLockBound;
        }
        const std::int64_t left = deadline - fs.clockNs();
        if (left <= 0) {
            return false;
        }
        r.changed.wait_for(guard, std::chrono::nanoseconds(left));
    }
    return true;
}

// Takes a share of the lock file's kernel lock for this thread, taking the
// kernel lock itself when the process does not hold it yet.
bool enter(FileServices& fs, const LockPlace& place, const std::string& target, FileError* why) {
    Registry& r = registry();
    std::string path = place.path;  // nothing is allocated below but the entry
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(r.mutex);
    Entry& e = r.entries[place.key];
    ++e.refs;  // the entry stays while this share counts
    if (!awaitOwnership(fs, r, guard, e, self)) {
        leave(r, guard, place.key, false);
        fail(why, FileFailure::LockHeldByThread);
        return false;
    }
    if (e.ownerShares == 0) {
        e.owner = self;
        ++e.handovers;
    }
    ++e.ownerShares;
    for (;;) {
        switch (e.state) {
        case Entry::State::Held:
            return true;
        case Entry::State::Releasing:
            r.changed.wait(guard);
            continue;
        case Entry::State::Taking: {
            // Another thread of this process waits for the kernel lock: its
            // outcome is this one's too.
            const unsigned awaited = e.attempts;
            r.changed.wait(guard, [&] { return e.state != Entry::State::Taking; });
            if (e.state == Entry::State::Free && e.attempts == awaited + 1) {
                const FileError failure = e.lastFailure;
                leave(r, guard, place.key, true);
                if (why != nullptr) {
                    *why = failure;
                }
                return false;
            }
            continue;
        }
        case Entry::State::Free:
            break;
        }
        e.state = Entry::State::Taking;
        e.fs = &fs;
        std::int64_t notBefore = 0;
        auto turn = r.turns.find(place.key);
        if (turn != r.turns.end()) {
            notBefore = turn->second;
            r.turns.erase(turn);
        }
        guard.unlock();
        FileError failure;
        bool contended = false;
        int fd = -1;
        try {
            fd = takeKernelLock(fs, path, target, notBefore, contended, failure);
        } catch (const std::bad_alloc&) {
            // No half-taken entry may stay behind: the next caller would
            // wait for it for ever.
            failure = FileError{FileFailure::OutOfMemory, 0};
        }
        guard.lock();
        ++e.attempts;
        if (fd >= 0) {
            e.fd = fd;
            e.contended = contended;
            e.path.swap(path);
            e.state = Entry::State::Held;
            ++e.handovers;
            r.changed.notify_all();
            return true;
        }
        e.state = Entry::State::Free;
        e.lastFailure = failure;
        leave(r, guard, place.key, true);
        if (why != nullptr) {
            *why = failure;
        }
        return false;
    }
}

}  // namespace

struct WriteLockAccess {
    static WriteLock take(std::string_view fileName, FileError* why) {
        WriteLock lock;
        if (fileName.empty()) {
            fail(why, FileFailure::EmptyName);
            return lock;
        }
        try {
            FileServices& fs = fileServices();
            std::string target;
            if (!resolveSaveTarget(fs, IniFullPath(fileName), target, why)) {
                return lock;
            }
            LockPlace place = lockPlaceOf(fs, target);
            lock.directory_ = directoryOf(target);
            lock.key_ = place.key;
            lock.held_ = enter(fs, place, target, why);
        } catch (const std::bad_alloc&) {
            fail(why, FileFailure::OutOfMemory);
        }
        return lock;
    }
};

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool resolveSaveTarget(FileServices& fs, std::string fileName, std::string& target, FileError* why) {
    if (namesDirectory(fileName)) {
        fail(why, FileFailure::NamesDirectory);
        return false;
    }
    std::string path = std::move(fileName);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        FileInfo info;
        std::string text;
        if (!fs.queryLink(path, info) || !info.isSymlink) {
            break;
        }
        // A link that the kernel would not follow for this process (one of
        // another user in a sticky world-writable directory, where links are
        // protected) is not followed here either: an open of it would fail.
        if (!fs.mayFollowLink(path)) {
            fail(why, FileFailure::Unreadable, EACCES);
            return false;
        }
        if (!fs.readLink(path, text) || text.empty()) {
            break;
        }
        path = (text.front() == '/' || path.find('/') == std::string::npos) ? text
                                                                            : directoryOf(path) + "/" + text;
        if (namesDirectory(path)) {
            fail(why, FileFailure::NamesDirectory);
            return false;
        }
    }
    target = std::move(path);
    return true;
}

LockPlace lockPlaceOf(FileServices& fs, const std::string& target) {
    // The temporary name with ".lock" added; a name too long for that gives
    // up the end of its last part (names that then meet merely share a lock).
    std::string temporary = temporaryNameOf(target);
    const std::size_t slash = temporary.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t room = kNameMax - (sizeof kLockSuffix - 1);
    if (temporary.size() - start > room) {
        temporary.resize(start + room);
    }
    LockPlace place;
    place.path = temporary + kLockSuffix;
    // Inside the process the lock is known by its directory's device and
    // inode, so that every spelling of a path names the same lock.
    const std::string directory = directoryOf(place.path);
    const std::string name = place.path.substr(start);
    FileInfo info;
    if (fs.queryPath(directory, info)) {
        place.key = std::to_string(info.device) + ":" + std::to_string(info.inode) + "/" + name;
    } else {
        place.key = directory + "/" + name;
    }
    return place;
}

WriteLock WriteLock::acquire(std::string_view fileName, FileError* why) {
    return WriteLockAccess::take(fileName, why);
}

WriteLock WriteLock::hold(std::string_view fileName, FileError* why) {
    return WriteLockAccess::take(fileName, why);
}

WriteLock::WriteLock(WriteLock&& other) noexcept
    : key_(std::move(other.key_)),
      directory_(std::move(other.directory_)),
      held_(other.held_) {
    other.held_ = false;
}

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept {
    if (this != &other) {
        release();
        key_ = std::move(other.key_);
        directory_ = std::move(other.directory_);
        held_ = other.held_;
        other.held_ = false;
    }
    return *this;
}

WriteLock::~WriteLock() { release(); }

void WriteLock::release() noexcept {
    if (!held_) {
        return;
    }
    held_ = false;
    Registry& r = registry();
    std::unique_lock<std::mutex> guard(r.mutex);
    leave(r, guard, key_, true);
}

bool WriteLock::stillHeld(FileError* why) const {
    if (!held_) {
        return false;
    }
    Registry& r = registry();
    std::unique_lock<std::mutex> guard(r.mutex);
    auto it = r.entries.find(key_);
    if (it == r.entries.end() || it->second.state != Entry::State::Held) {
        fail(why, FileFailure::LockLost);
        return false;
    }
    const Entry& e = it->second;
    FileInfo mine;
    FileInfo there;
    if (e.fs->queryOpen(e.fd, mine) && e.fs->queryLink(e.path, there) && sameFile(mine, there)) {
        return true;
    }
    // Someone removed the lock file by hand, or put another in its place:
    // another writer may hold that one now, and a replace could undo its
    // save.
    failAbout(why, FileFailure::LockLost, Obstacle::None, e.path);
    return false;
}

bool WriteLock::covers(std::string_view fileName) const {
    if (!held_ || fileName.empty()) {
        return false;
    }
    FileServices& fs = fileServices();
    std::string target;
    return resolveSaveTarget(fs, IniFullPath(fileName), target) && lockPlaceOf(fs, target).key == key_;
}

}  // namespace quillet
