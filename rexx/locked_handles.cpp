#include "rexx/locked_handles.h"

#include <map>
#include <new>
#include <thread>
#include <vector>

namespace quillet {

namespace {

struct HandleLock {
    WriteLock lock;
    std::thread::id owner;
};

std::map<std::int16_t, HandleLock>& locks() {
    // Never destroyed: a thread may end after the process began to exit.
    static auto* const held = new std::map<std::int16_t, HandleLock>;
    return *held;
}

// Lets go of the thread's locks when it ends. A lock whose thread is gone
// would keep every other thread out of its file until the process ends.
struct ThreadLocks {
    std::mutex* storeMutex = nullptr;
    bool any = false;

    ~ThreadLocks() {
        if (!any) {
            return;
        }
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard;
        if (storeMutex != nullptr) {
            guard = std::unique_lock<std::mutex>(*storeMutex);
        }
        // The locks are let go once the mutex is released; with no memory
        // to gather them, where they stand (rare, and only as a thread ends).
        std::vector<WriteLock> letGo;
        try {
            std::size_t owned = 0;
            for (const auto& entry : locks()) {
                owned += entry.second.owner == self ? 1 : 0;
            }
            letGo.reserve(owned);
        } catch (const std::bad_alloc&) {
        }
        for (auto it = locks().begin(); it != locks().end();) {
            if (it->second.owner != self) {
                ++it;
                continue;
            }
            if (letGo.size() < letGo.capacity()) {
                letGo.push_back(std::move(it->second.lock));
            }
            it = locks().erase(it);
        }
        if (guard.owns_lock()) {
            guard.unlock();
        }
    }
};

thread_local ThreadLocks threadLocks;

}  // namespace

void keepLockOfHandle(std::int16_t handle, WriteLock& lock, std::mutex* storeMutex) {
    // The map's node is made before the lock moves into it: out of memory,
    // the lock stays the caller's.
    HandleLock& kept = locks().try_emplace(handle).first->second;
    kept.lock = std::move(lock);
    kept.owner = std::this_thread::get_id();
    threadLocks.storeMutex = storeMutex;
    threadLocks.any = true;
}

std::optional<WriteLock> takeLockOfHandle(std::int16_t handle) {
    auto found = locks().find(handle);
    if (found == locks().end() || found->second.owner != std::this_thread::get_id()) {
        return std::nullopt;
    }
    std::optional<WriteLock> taken(std::move(found->second.lock));
    locks().erase(found);
    return taken;
}

bool lockedByAnotherThread(std::int16_t handle) {
    auto found = locks().find(handle);
    return found != locks().end() && found->second.owner != std::this_thread::get_id();
}

}  // namespace quillet
