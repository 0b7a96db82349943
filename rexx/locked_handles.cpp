#include "rexx/locked_handles.h"

#include <map>

namespace quillet {

namespace {

std::map<std::int16_t, WriteLock>& locks() {
    static std::map<std::int16_t, WriteLock> held;
    return held;
}

}  // namespace

void keepLockOfHandle(std::int16_t handle, WriteLock lock) {
    locks().insert_or_assign(handle, std::move(lock));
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
