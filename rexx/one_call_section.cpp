#include <condition_variable>
#include <map>

#include "inifile/ini_file.h"
#include "rexx/functions.h"
#include "rexx/locked_handles.h"

namespace quillet {

namespace {

// The sections away being saved, by handle, with the store's mutex.
struct Saving {
    SectionStore* store = nullptr;
    bool readable = false;
};

struct SectionsAway {
    std::condition_variable back;
    std::map<std::int16_t, Saving> handles;
};

SectionsAway& sectionsAway() {
    static SectionsAway away;
    return away;
}

}  // namespace

StoreAccess::StoreAccess(CallContext& context, std::int16_t handle, Purpose purpose) : store_(&context.store) {
    if (context.storeMutex == nullptr) {
        return;  // one thread: nothing is ever away while another call runs
    }
    lock_ = std::unique_lock<std::mutex>(*context.storeMutex);
    if (handle == 0) {
        return;
    }
    SectionsAway& away = sectionsAway();
    for (;;) {
        auto saving = away.handles.find(handle);
        if (saving == away.handles.end()) {
            return;
        }
        if (purpose == Purpose::Read && saving->second.readable) {
            store_ = saving->second.store;
            return;
        }
        away.back.wait(lock_);
    }
}

void StoreAccess::markAway(std::int16_t handle, SectionStore& saving, bool readable) {
    if (lock_.owns_lock()) {
        sectionsAway().handles.insert_or_assign(handle, Saving{&saving, readable});
    }
}

void StoreAccess::markBack(std::int16_t handle) {
    if (lock_.owns_lock()) {
        sectionsAway().handles.erase(handle);
        sectionsAway().back.notify_all();
    }
}

OneCallSection::~OneCallSection() {
    if (number_ == 0) {
        return;
    }
    if (local_) {
        local_->IniCloseSection(number_);
    }
    StoreAccess access(context_);
    context_.store.releaseHandle(number_);
}

bool OneCallSection::lend() {
    StoreAccess access(context_);
    std::int16_t number = 0;
    if (!context_.store.reserveHandle(number)) {
        return false;  // every number is open: as a new section fails
    }
    number_ = number;
    return true;
}

// A number that no section came to use goes back to the process store as if
// it had never been lent, so that a by-name call that found nothing uses up
// no number.
int OneCallSection::settle(int opened) {
    if (opened > 0) {
        inUse_ = true;
        return opened;
    }
    StoreAccess access(context_);
    context_.store.returnHandle(number_);
    number_ = 0;
    return opened;
}

int OneCallSection::open(std::string_view file, std::string_view section, SeekStatus* why, int* error) {
    if (inUse_) {
        return -2;  // one section per call
    }
    if (!lend()) {
        if (why != nullptr) {
            *why = SeekStatus::Missing;
        }
        return -2;
    }
    store().lendHandle(number_);
    return settle(IniOpenSection(store(), file, section, why, error));
}

int OneCallSection::create(std::string_view file, std::string_view section) {
    if (inUse_) {
        return -2;
    }
    if (!lend()) {
        return -2;
    }
    store().lendHandle(number_);
    return settle(IniCreateSection(store(), file, section));
}

int OneCallSection::keep(WriteLock* lock) {
    if (!inUse_) {
        return 0;
    }
    StoreAccess access(context_);
    // The lock's place is made first: running out of memory for it must
    // find the section still the call's (closed, its number given back),
    // never open in the process under a number that the call then frees.
    if (lock != nullptr) {
        keepLockOfHandle(number_, *lock, context_.storeMutex);
    }
    if (!context_.store.adoptSection(store(), number_)) {
        if (lock != nullptr) {
            std::optional<WriteLock> back = takeLockOfHandle(number_);
            if (back) {
                *lock = std::move(*back);
            }
        }
        return -2;
    }
    const int handle = number_;
    number_ = 0;
    inUse_ = false;
    return handle;
}

}  // namespace quillet
