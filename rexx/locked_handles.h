// The writers' locks that open sections hold: IniOpen with the option lock
// takes the lock of the section's file before it reads the section, and the
// handle keeps it until its first IniSave, its IniClose or the end of the
// process. Several handles of one file share the process's one hold of its
// lock (the lock itself counts them).
//
// Every call here needs the process store's mutex held (StoreAccess); a
// lock taken out is let go by its new owner, after that mutex is released,
// since letting go touches the lock file.
#pragma once

#include <cstdint>
#include <optional>

#include "inifile/ini_file.h"

namespace quillet {

// Moves `lock` to the handle; std::bad_alloc leaves it with the caller.
void keepLockOfHandle(std::int16_t handle, WriteLock& lock);
// The lock that the handle held, now the caller's; none when it held none.
[[nodiscard]] std::optional<WriteLock> takeLockOfHandle(std::int16_t handle);

}  // namespace quillet
