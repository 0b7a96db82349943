// The writers' locks that open sections hold: IniOpen with the option lock
// takes the lock of the section's file before it reads the section, and the
// handle keeps it until its first IniSave, its IniClose or the end of the
// thread that opened it (or of the process). The lock belongs to that
// thread: other threads of the process wait for it as other processes do.
// Several handles of one file opened by one thread share its one hold of
// the lock (the lock itself counts them).
//
// Every call here needs the process store's mutex held (StoreAccess); a
// lock taken out is let go by its new owner, after that mutex is released,
// since letting go touches the lock file.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "inifile/ini_file.h"

namespace quillet {

// Moves `lock` to the handle, as the calling thread's; std::bad_alloc
// leaves it with the caller. When that thread ends, it lets go of the locks
// of its handles (taking `storeMutex` for that, when there is one); the
// handles stay open.
void keepLockOfHandle(std::int16_t handle, WriteLock& lock, std::mutex* storeMutex);
// The lock that the handle held for the calling thread, now the caller's;
// none when it held none, or holds one for another thread.
[[nodiscard]] std::optional<WriteLock> takeLockOfHandle(std::int16_t handle);
// Whether the handle holds a lock for another thread than the caller.
[[nodiscard]] bool lockedByAnotherThread(std::int16_t handle);

}  // namespace quillet
