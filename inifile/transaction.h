// Transactions: many changes to one file, written in one replace.
//
// A transaction on a file belongs to the thread that began it. It holds the
// file's writers' lock from its beginning to its end, and a copy of the
// file in memory. While it lasts, every read and every save of that thread
// that names the file (the same file after symbolic links are followed,
// however its name is spelled) works on the copy: the file services that
// the thread sees serve the file from memory, so the reader, the merge and
// the replace work on the copy exactly as they work on the disk, and
// nothing reaches the disk. Other threads and processes read the file as it
// was; their saves wait for its lock.
//
// Calling sequence:
//   IniBeginTransaction(file)       lock, read the file once (a missing file
//                                   gives an empty copy)
//   ... by-name reads and saves of this thread on the copy ...
//   IniCommitTransaction(file)      one atomic replace of the file with the
//                                   copy (nothing when the copy is the file
//                                   as it was read), lock let go
//   or IniRollbackTransaction(file) nothing written, lock let go
// A transaction that its thread leaves open when the thread ends, or when it
// calls IniEndThreadTransactions, ends unwritten.
//
// Results: 0 done; -1 with `why`: TransactionBegun (this thread has one on
// the file already), NoTransaction (it has none), or why the lock, the read
// or the replace failed; -2 memory ran out. A commit that fails writes
// nothing and ends the transaction all the same.
#pragma once

#include <string_view>

#include "inifile/ini_file.h"

namespace quillet {

[[nodiscard]] int IniBeginTransaction(std::string_view fileName, FileError* why = nullptr);
[[nodiscard]] int IniCommitTransaction(std::string_view fileName, FileError* why = nullptr);
[[nodiscard]] int IniRollbackTransaction(std::string_view fileName, FileError* why = nullptr);
// Ends every transaction of this thread without writing.
void IniEndThreadTransactions() noexcept;

// For the life of the object (one call about one section of a file): when
// this thread has a transaction on the file, its reads and saves of the file
// see only that section, cut out of the copy, and a save replaces only that
// section in the copy. Where that could give another result than the whole
// copy (the section is missing, or has more than one header line, or the
// copy holds a Ctrl-Z), nothing is narrowed. Without a transaction on the
// file it does nothing. So a call costs what its section costs, whatever
// the size of the file.
class TransactionFocus {
public:
    TransactionFocus(std::string_view fileName, std::string_view sectionName) noexcept;
    ~TransactionFocus();
    TransactionFocus(const TransactionFocus&) = delete;
    TransactionFocus& operator=(const TransactionFocus&) = delete;

    // Whether this thread has a transaction on the file: the call then works
    // on its copy, under the transaction's writers' lock.
    [[nodiscard]] bool inTransaction() const noexcept { return inTransaction_; }

private:
    bool focused_ = false;
    bool inTransaction_ = false;
};

}  // namespace quillet
