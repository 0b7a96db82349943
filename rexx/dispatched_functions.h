// REXX functions that an entry point serves beside its first ones, chosen
// there by the called name (and, for IniGet, the argument count). Each
// writes its whole result text.
//
// IniDelSection(section, file), served by INIOTHER:
//   0   the file no longer holds the section (removed, or not there; a
//       missing file is not created)
//   -1  not written: the file could not be locked, read or written, and is
//       unchanged
//   -2  memory ran out (the file is unchanged)
//   -5  not exactly two arguments, or a NUL byte in one of them
//
// IniRenameSection(old, new, file), served by INIOTHER: every header of the
// section `old` gets the name `new`; every other byte of the file stays.
//   0   renamed
//   -1  not written, with the reason for IniError: no such file or section,
//       another section is named `new` already (a new name that differs
//       only in letter case is the same section), or the lock, read or
//       write failed
//   -2  memory ran out
//   -5  not exactly three arguments, a new name that IniSet would refuse,
//       or a NUL byte in the file name
//
// IniBegin(file), IniCommit(file), IniRollback(file), served by INIOTHER:
// a transaction of the calling thread on the file (see
// inifile/transaction.h): begin it, write it in one replace and end it, or
// end it unwritten.
//   0   done
//   -1  not done, with the reason for IniError: the lock could not be had,
//       the file could not be read or written (a failed commit writes
//       nothing and ends the transaction), no transaction of this thread on
//       the file (IniCommit, IniRollback), one begun already (IniBegin)
//   -2  memory ran out (nothing written; a commit's transaction is ended)
//   -5  not exactly one argument, or a file name with a NUL byte
//
// IniGet(key, section, file, default) and IniGet(key, handle, , default),
// served by INIHANDLE when there are exactly four arguments. The second
// argument is a handle when it is wholly a decimal number (blanks, one
// sign, digits, blanks), else a section name. Answers the key's value
// ('' for a key with an empty value); the default when the key is absent,
// when the handle names no open section, and by name also when the file or
// the section is missing or cannot be read; -2 when memory ran out.
//
// IniGetAll(stem, key, handle) and IniGetAll(stem, key, section, file),
// served by INIHANDLE: stem.1 to stem.n get the values of every key of that
// name in the section's order, stem.0 gets n, and n answers (0, with stem.0
// set to 0, when there is no such key). The other answers and variables are
// those of IniEnum in the same case: empty with fewer than three arguments;
// by section and file (exactly four arguments, the third not a handle) the
// status of the open (0 or -2) with no variable set; by handle 0 or the
// negative number the handle reads as, with no variable set, and 0 with
// stem.0 set to 0 when no open section has the handle.
//
// IniAdd(key, value, handle) and IniAdd(key, value, section, file), served
// by INISETFUNC: IniSet's arguments and answers, but the key is added after
// the section's last key of that name (or at the end of its keys) even when
// the name is there already.
#pragma once

#include <string>

#include "rexx/functions.h"

namespace quillet {

[[nodiscard]] int iniDelSection(const Args& args, CallContext& context);
[[nodiscard]] int iniRenameSection(const Args& args, CallContext& context);
[[nodiscard]] int iniTransaction(std::string_view calledName, const Args& args, CallContext& context);

EntryStatus iniGetWithDefault(const Args& args, CallContext& context, std::string& result);

EntryStatus iniGetAll(const Args& args, CallContext& context, std::string& result);

}  // namespace quillet
