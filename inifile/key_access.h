// One key of a section, read or changed by name without loading the
// section: the file is streamed line by line, so a call holds the longest
// line of the file and a fixed amount besides, however many keys the
// section has. Each gives exactly the answer, the bytes and the failures
// that opening the section (IniOpenSection), reading or setting its first
// key of the name (SectionStore::IniGetValue, IniSetKey) and saving it
// (IniSaveSection) give.
//
// The section is the one IniSeekSection finds: the first header line of
// that name. The key is the section's first key line of that name (ASCII
// letters compared without regard to case).
//
// Calling sequence of a change (the caller holds the writers' lock from
// before the file is read until it is replaced):
//
//     FileError locking;
//     WriteLock lock = WriteLock::acquire(IniFullPath(file), &locking);
//     if (!lock.held()) { ...locking says why... }
//     SeekStatus found;
//     int openError = 0;
//     FileError why;
//     int result = IniWriteKey(file, section, key, value, &lock, &found, &openError, &why);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "inifile/ini_file.h"

namespace quillet {

// The value of the section's first key named `keyName` into `value` (""
// for an empty one), as opening the section and asking for the key gives
// it. `fileName` is taken as IniOpenSection takes it.
// Results:
//    1  the section has the key: `value` holds its value;
//    0  no value (`value` empty); `why` (when given) tells why:
//         Found       the section is there, without such a key;
//         Missing     the file name is empty, there is no such file, or the
//                     file has no such section;
//         Unreadable  the file exists but could not be opened, or read up
//                     to the end of the section; `error` (when given) the
//                     errno of a failed open (0 for a failed read);
//   -2  memory ran out (`why` Unreadable, `value` empty).
// `why` is Found exactly when opening the section would have given a
// handle.
[[nodiscard]] int IniReadKey(std::string_view fileName, std::string_view sectionName,
                             std::string_view keyName, std::string& value, SeekStatus* why = nullptr,
                             int* error = nullptr);

// Sets (`value`) or deletes (nullopt) the section's first key named
// `keyName`, under the writers' lock `held` that the caller holds for the
// file from before the call (with none, the replace takes one of its own,
// but the file is first looked at without it). The file gets
// exactly the bytes that opening the section, IniSetKey and IniSaveSection
// give it: a changed key line keeps its bytes up to the value and ends like
// the file's first line; a missing key is added after the section's last
// line that is not blank; a missing section is added at the file's end
// (a missing file is made) when setting. Nothing is written when nothing
// changes (the same value, a key or section to delete that is not there),
// except where a save of the section would rewrite the file anyway (it
// holds a Ctrl-Z, after which nothing is kept).
//
// `found` (when given) tells what the file held before the change, as
// opening the section tells it: Found (the section is there: opening it
// would have given a handle), Missing (no file or no such section: a set
// makes the section, a delete does nothing), Unreadable (the file could not
// be opened or read up to the section's end; nothing was written).
// `openError` (when given): the errno of a failed open, 0 otherwise.
// Results:
//    0  done: written, or nothing to change (a delete in a missing file or
//       section answers 0 and writes nothing);
//   -1  not done; the file is unchanged. `found` Unreadable: the file could
//       not be read before the change (`why` Unreadable with the errno);
//       otherwise `why` (when given) tells why the save failed, with the
//       same failures as IniSaveSection (EmptyName for an empty name of a
//       set, the lock, the read, the write, the rename);
//   -2  memory ran out before the file was looked at (`found` Unreadable,
//       `why` OutOfMemory). Out of memory later answers -1 with
//       OutOfMemory, as a save does.
[[nodiscard]] int IniWriteKey(std::string_view fileName, std::string_view sectionName,
                              std::string_view keyName, std::optional<std::string_view> value,
                              const WriteLock* held, SeekStatus* found = nullptr, int* openError = nullptr,
                              FileError* why = nullptr);

}  // namespace quillet
