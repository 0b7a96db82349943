#include "rexx/locked_handles.h"

#include <map>

namespace quillet {

namespace {

std::map<std::int16_t, WriteLock>& locks() {
    static std::map<std::int16_t, WriteLock> held;
    return held;
}

}  // namespace

void keepLockOfHandle(std::int16_t handle, WriteLock& lock) {
    // The map's node is made before the lock moves into it: out of memory,
    // the lock stays the caller's.
    locks().try_emplace(handle).first->second = std::move(lock);
}

std::optional<WriteLock> takeLockOfHandle(std::int16_t handle) {
    auto found = locks().find(handle);
    if (found == locks().end()) {
        return std::nullopt;
    }
    std::optional<WriteLock> taken(std::move(found->second));
    locks().erase(found);
    return taken;
}

}  // namespace quillet
