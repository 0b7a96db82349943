// INI text files: finding and loading a section, listing the sections of a
// file, and merging an open section back into a file.
//
// The format as read (lines are judged after CR LF is read as LF, without a
// UTF-8 byte-order mark at the very start of the file, and up to their first
// NUL byte):
//   - a line whose first byte is '[' is a header line; the section name is
//     the text after '[' up to the first ']', or to the end of the line, its
//     LF included, when there is no ']'; text after the ']' is ignored;
//   - a line whose first byte is ';' is a comment line;
//   - any other line is a key line when it holds '=': the name is the text
//     before the first '=', the value the text after it, both without
//     blanks (HT, LF, VT, FF, CR, space) at either end; otherwise it is
//     ignored.
// Section and key names match with ASCII letters compared without regard
// to case. Lines of any length are read whole.
//
// Results:
//   IniOpenSection    handle > 0 of a new open section holding the section's
//                     keys; 0 when the file name is empty, the file cannot be
//                     opened or read whole, or lacks the section (`why`
//                     tells these apart); -2 when memory ran out. A read
//                     error never leaves a section with part of its keys.
//   IniCreateSection  0 when the file has the section; otherwise the handle
//                     of a new, empty section (isNew = 1); -2 memory.
//   IniListSections   the number of names listed (every header line of the
//                     file, however many and however long); 0 (and an empty
//                     list) when the file cannot be opened or read whole
//                     (`why` tells these apart); -2 (and an empty list) when
//                     memory ran out.
//   IniWriteSection,
//   IniSaveSection    0 written; -1 not written (no such section, or the
//                     file could not be locked, read or written).
//   IniDelSection     0 the file no longer holds the section: it was removed,
//                     or it was not there (the file is then not touched, and
//                     a missing file is not created); -1 not written (the
//                     file could not be locked, read or written: it is
//                     unchanged), with `why` telling why.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inifile/file_services.h"
#include "inifile/line_shape.h"
#include "inifile/text_stream.h"
#include "store/section_store.h"

namespace quillet {

// An input file opened for reading as text. Closing is explicit; the
// destructor only closes a file that was not closed.
class InputFile {
public:
    // `error` (when given): the errno of a failed open, 0 after a good one.
    [[nodiscard]] static OpenStatus open(FileServices& fs, const std::string& path,
                                         std::optional<InputFile>& out, int* error = nullptr);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    ~InputFile();

    LineReader& lines() noexcept { return reader_; }
    // What file it is; false when that cannot be had.
    [[nodiscard]] bool describe(FileInfo& info) const { return fd_ >= 0 && fs_.queryOpen(fd_, info); }
    void close() noexcept;

private:
    InputFile(FileServices& fs, int fd) : fs_(fs), fd_(fd), reader_(fs, fd) {}
    FileServices& fs_;
    int fd_;
    LineReader reader_;
};

// Why a section was or was not found in a file.
enum class SeekStatus {
    Found,
    Missing,     // no such file, or the file has no such section
    Unreadable,  // the file exists but could not be opened or read
};

// Opens the file and reads it up to the header line of the section; the
// file is then positioned just after that line. None when the file cannot
// be opened or read, or has no such header; `why` (when given) tells which,
// and `error` the errno of an open that failed (0 when the file opened).
[[nodiscard]] std::optional<InputFile> IniSeekSection(const std::string& fileName,
                                                      std::string_view sectionName,
                                                      SeekStatus* why = nullptr, int* error = nullptr);

// The name a section keeps for its file: a relative name is joined to the
// current directory, so that the section is saved where it came from
// whatever the directory is by then. Symbolic links are not followed, and
// nothing is normalised. When the current directory cannot be had, the name
// stays as given.
[[nodiscard]] std::string IniFullPath(std::string_view fileName);

// The section keeps IniFullPath(fileName) as its file.
[[nodiscard]] int IniOpenSection(SectionStore& store, std::string_view fileName,
                                 std::string_view sectionName, SeekStatus* why = nullptr,
                                 int* error = nullptr);
[[nodiscard]] int IniCreateSection(SectionStore& store, std::string_view fileName,
                                   std::string_view sectionName);

// The names of the file's header lines, in file order, each as often as
// it occurs; an empty header `[]` gives an empty name. `why` (when given):
// Missing when there is no such file, Unreadable when it exists but could
// not be opened or read whole (the count is then 0 and the list empty),
// Found otherwise; `error` the errno of an open that failed.
[[nodiscard]] int IniListSections(std::string_view fileName, std::vector<std::string>& names,
                                  SeekStatus* why = nullptr, int* error = nullptr);

// Why a file operation failed, carried back with its result so that the
// REXX layer can tell a procedure why (the texts are made there). `error` is
// the errno of the system call that failed, where one did (0 otherwise).
enum class FileFailure {
    None,
    NoSuchSection,  // no open section has the handle
    EmptyName,      // the file name is empty
    LockTimedOut,   // one holder kept the writers' lock for the whole bound
    LockHeldByThread,  // another thread of the process kept it for the whole bound
    LockFailed,     // the writers' lock could not be taken (error tells why)
    Unreadable,     // the file exists but could not be opened or read whole
    NotRegular,     // the name is a directory, a FIFO or another non-file
    TemporaryName,  // the temporary name cannot be used
    WriteFailed,    // creating, writing, flushing or renaming failed
    OutOfMemory,
    DamagedList,    // the section's key list is damaged
    FileMissing,    // there is no such file
    SectionMissing, // the file has no such section
    NameTaken,      // another section of the file has the name already
    TransactionBegun,  // this thread has a transaction on the file already
    NoTransaction,     // this thread has no transaction on the file
    NamesDirectory, // the name ends in '/', '.' or '..': it names a directory
    InTheWay,       // the lock file or the temporary file (`path`, `obstacle`)
                    // cannot be used by this process: it must be removed
    LockLost,       // the lock file (`path`) was removed or replaced while
                    // the save held its lock: nothing was written
};

// What makes a file at the lock name or the temporary name unusable.
enum class Obstacle : std::uint8_t {
    None,
    CannotOpen,  // this process may not open it
    Link,        // a symbolic link
    NotRegular,  // a directory, a FIFO or another non-file
    Foreign,     // it belongs to a user who may not write the file saved
    Stays,       // it cannot be removed (error tells why)
};

struct FileError {
    FileError() = default;
    FileError(FileFailure failure_, int error_ = 0) noexcept : failure(failure_), error(error_) {}

    FileFailure failure = FileFailure::None;
    int error = 0;
    Obstacle obstacle = Obstacle::None;
    // The lock file or temporary file that a failure is about (InTheWay,
    // LockLost); shared, so that copying a FileError never allocates.
    std::shared_ptr<const std::string> path;
};

// The temporary name of a save of `target`: the name with its last byte
// replaced by '$', or with one '$' more when it already ends in '$'
// ('app.ini' gives 'app.in$', 'app.in$' gives 'app.in$$').
[[nodiscard]] std::string temporaryNameOf(const std::string& target);

// Whether a file name names a directory (it ends in '/', or its last part
// is '.' or '..'): no save writes it, and a read finds no file there.
[[nodiscard]] bool namesDirectory(std::string_view fileName) noexcept;

// Whether `found`, standing at the lock name or the temporary name of a
// save of `target`, may be used by that save: a regular file that belongs to
// a user who may write the file (judged by its bits and that user's groups
// as the kernel would judge them), or to the directory while there is no
// file. Obstacle::None when it may.
[[nodiscard]] Obstacle obstacleOf(FileServices& fs, const FileInfo& found, const std::string& target);

// Sets `why` (when given) to `failure`, with the errno that tells why.
void fail(FileError* why, FileFailure failure, int error = 0) noexcept;
// Sets `why` (when given) to an InTheWay or LockLost failure about `path`.
void failAbout(FileError* why, FileFailure failure, Obstacle obstacle, const std::string& path,
               int error = 0) noexcept;

// The writers' lock for one file: held from before a file is read until its
// merge has replaced it, so that two processes saving into the same file
// never lose each other's changes.
//
// It is a kernel lock on a lock file beside the file that is saved (after
// symbolic links are followed): the temporary name with ".lock" added
// ('app.ini' and 'app.inx' share 'app.in$' and so 'app.in$.lock'). The lock
// file is made by the first writer that needs it, with only write
// permission bits (those of the file saved), so only a process that may
// write can open and lock it; its holder marks it (one byte) once it has the
// lock and removes it before letting go, so nothing is left after a save.
//
// Only a process that may write the file can hold its saves up: a file at
// the lock name that this process may not open, a link, anything but a
// regular file, or a file of a user who may not write the file saved
// answers at once (InTheWay, naming it: it must be removed). A marked file
// left by a killed holder is taken over by the next writer, which removes
// the temporary file that holder may have left and starts a lock file anew.
//
// A writer waits its turn for as long as the lock keeps changing hands, and
// gives up only when one holder kept it for kLockBound (a stuck process).
// Hands change when a holder removes its lock file and the next one makes a
// new one: touching or rewriting a lock file does not restart the bound.
//
// Inside a process the lock belongs to one thread at a time: every
// WriteLock of that thread for the same lock file shares the kernel lock,
// and the thread owns it until the last of them goes. Another thread of the
// process waits for that exactly as another process waits: as long as the
// lock keeps changing hands, and gives up (LockTimedOut) when one owner
// kept it for kLockBound. The owner's own further WriteLocks never wait.
// acquire() takes a lock for one call; hold() is the same, for a lock that
// outlives the call (a locked handle), and is let go by the thread that
// took it. Thread-safe.
class WriteLock {
public:
    static constexpr std::int64_t kLockBound = 30'000'000'000;  // ns: 30 s of one holder

    // held() tells whether it was taken; otherwise `why` (when given) says
    // why: LockTimedOut when one holder kept it for the whole bound,
    // InTheWay (with the file and what is wrong with it) when a file at the
    // lock name cannot be used, LockHeldByThread when one other thread of
    // the process kept it for the whole bound, LockFailed (with the errno)
    // when it cannot be had at all, EmptyName, NamesDirectory, OutOfMemory,
    // Unreadable (a symbolic link that the kernel would not follow).
    [[nodiscard]] static WriteLock acquire(std::string_view fileName, FileError* why = nullptr);
    [[nodiscard]] static WriteLock hold(std::string_view fileName, FileError* why = nullptr);

    WriteLock() noexcept = default;
    WriteLock(WriteLock&& other) noexcept;
    WriteLock& operator=(WriteLock&& other) noexcept;
    ~WriteLock();

    [[nodiscard]] bool held() const noexcept { return held_; }
    // Lets go now (the destructor does it otherwise).
    void release() noexcept;
    // Whether this lock, held, is the one that a save of `fileName` needs.
    [[nodiscard]] bool covers(std::string_view fileName) const;
    // Whether the lock file at the lock name is still the one this lock
    // holds (a save asks just before it replaces the file). false, with
    // `why` LockLost, when it was removed or replaced meanwhile.
    [[nodiscard]] bool stillHeld(FileError* why) const;
    // What identifies the lock inside the process (the lock file's
    // directory by device and inode, and its name).
    [[nodiscard]] const std::string& key() const noexcept { return key_; }
    [[nodiscard]] const std::string& directory() const noexcept { return directory_; }

private:
    friend struct WriteLockAccess;
    std::string key_;
    std::string directory_;
    bool held_ = false;
};

// `held`: a lock that the caller already holds for this file; the merge
// then takes none of its own. `why` (when given) tells why a -1 came.
// Of the section, a save changes only the keys' `written` marks (and
// clears them again); other threads may read the section meanwhile, when
// its name index was built before (SectionStore::indexSection).
[[nodiscard]] int IniWriteSection(SectionStore& store, std::int16_t handle,
                                  std::string_view fileName, const WriteLock* held = nullptr,
                                  FileError* why = nullptr);
[[nodiscard]] int IniSaveSection(SectionStore& store, std::int16_t handle,
                                 const WriteLock* held = nullptr, FileError* why = nullptr);

// Removes a section from a file: every header line that names it (the
// header lines that IniSeekSection would take for it) and the lines that
// follow each, up to the next header line. Everything else is copied as the
// merge copies it (lines end in CR LF, nothing after a Ctrl-Z is kept, a
// byte-order mark stays), and the file is replaced as a merge replaces it,
// under the writers' lock.
[[nodiscard]] int IniDelSection(std::string_view fileName, std::string_view sectionName,
                                FileError* why = nullptr);

// Gives every header line of the section `oldName` the name `newName`;
// every other byte of the file stays. One replace of the file, under the
// writers' lock. 0 renamed (or the headers had that very name already, and
// nothing was written); -1 not written, with `why`: FileMissing,
// SectionMissing, NameTaken (another section has the new name; a new name
// that differs from the old only in letter case is the same section), or
// why the lock, the read or the write failed; -2 memory ran out.
[[nodiscard]] int IniRenameSection(std::string_view fileName, std::string_view oldName,
                                   std::string_view newName, FileError* why = nullptr);

// The name of the file that a save of `fileName` replaces: symbolic links
// followed to their end, each only where the kernel would follow it for an
// open by this process. false (with `why`: Unreadable, EACCES) at a link
// that it would not follow. And the directory part of a name.
[[nodiscard]] bool resolveSaveTarget(FileServices& fs, std::string fileName, std::string& target,
                                     FileError* why = nullptr);
[[nodiscard]] std::string directoryOf(const std::string& path);

// Where the writers' lock of a save of `target` (links already followed)
// is: the lock file's name, and the key that identifies it in the process.
struct LockPlace {
    std::string path;
    std::string key;
};
[[nodiscard]] LockPlace lockPlaceOf(FileServices& fs, const std::string& target);

}  // namespace quillet
