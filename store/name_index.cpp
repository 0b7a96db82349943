#include "store/name_index.h"

#include <new>

#include "store/section_store.h"

namespace quillet {

namespace {

// At most three quarters of a table's slots are in use, so that a probe
// ends after a few slots.
constexpr std::size_t kMinCapacity = 16;

__extension__ typedef unsigned __int128 Wide;

bool overLoad(std::size_t names, std::size_t capacity) noexcept { return names * 4 > capacity * 3; }

std::size_t hashOf(std::string_view name) noexcept { return NameFoldHash{}(name); }

}  // namespace

// ------------------------------------------------------------ one table

std::size_t NameIndex::KeyTable::home(std::size_t hash) const noexcept {
    // The folded name's hash, spread by a Fibonacci multiply, scaled to the
    // table's size: any size works, not only powers of two.
    const std::uint64_t h = static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>((static_cast<Wide>(h) * capacity_) >> 64);
}

bool NameIndex::KeyTable::reserve(std::size_t names) noexcept {
    if (slots_ != nullptr && !overLoad(names, capacity_)) {
        return true;
    }
    // Just enough room for `names`; a table that grows at least doubles, so
    // that names added one by one move each slot a few times only.
    std::size_t capacity = names + names / 3 + 1;
    if (capacity < kMinCapacity) {
        capacity = kMinCapacity;
    }
    if (slots_ != nullptr && capacity < capacity_ * 2) {
        capacity = capacity_ * 2;
    }
    std::unique_ptr<std::uintptr_t[]> fresh(new (std::nothrow) std::uintptr_t[capacity]());
    if (fresh == nullptr) {
        return false;
    }
    std::unique_ptr<std::uintptr_t[]> old = std::move(slots_);
    const std::size_t oldCapacity = old != nullptr ? capacity_ : 0;
    slots_ = std::move(fresh);
    capacity_ = capacity;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i] != 0) {
            std::size_t slot = home(hashOf(keyOf(old[i])->name()));
            while (slots_[slot] != 0) {
                slot = following(slot);
            }
            slots_[slot] = old[i];
        }
    }
    return true;
}

void NameIndex::KeyTable::clear() noexcept {
    slots_.reset();
    capacity_ = 0;
    used_ = 0;
}

std::uintptr_t* NameIndex::KeyTable::find(std::string_view name, std::size_t hash) const noexcept {
    if (slots_ == nullptr) {
        return nullptr;
    }
    for (std::size_t slot = home(hash);; slot = following(slot)) {
        std::uintptr_t& entry = slots_[slot];
        if (entry == 0) {
            return nullptr;
        }
        if (IniNamesEqual(keyOf(entry)->name(), name)) {
            return &entry;
        }
    }
}

std::uintptr_t* NameIndex::KeyTable::insert(std::size_t hash) noexcept {
    if (slots_ == nullptr || overLoad(used_ + 1, capacity_)) {
        if (!reserve(used_ + 1)) {
            return nullptr;
        }
    }
    std::size_t slot = home(hash);
    while (slots_[slot] != 0) {
        slot = following(slot);
    }
    ++used_;
    return &slots_[slot];
}

void NameIndex::KeyTable::erase(std::uintptr_t* entry) noexcept {
    // Backward-shift deletion: every slot behind the hole that may sit there
    // moves up, so that no probe meets a false end.
    std::size_t hole = static_cast<std::size_t>(entry - slots_.get());
    slots_[hole] = 0;
    --used_;
    for (std::size_t next = following(hole); slots_[next] != 0; next = following(next)) {
        const std::size_t want = home(hashOf(keyOf(slots_[next])->name()));
        // Moves when its home is not in the cyclic range (hole, next].
        const bool staysBehind = hole <= next ? (want > hole && want <= next) : (want > hole || want <= next);
        if (!staysBehind) {
            slots_[hole] = slots_[next];
            slots_[next] = 0;
            hole = next;
        }
    }
}

// ------------------------------------------------------------ the index

bool NameIndex::build(IniKey* keys) noexcept {
    if (built()) {
        return true;
    }
    std::size_t count = 0;
    for (IniKey* k = keys; k != nullptr; k = k->next) {
        ++count;
    }
    // Sized for every key having a name of its own: no growth of the first
    // keys' table while building.
    if (!firsts_.reserve(count)) {
        return false;
    }
    for (IniKey* k = keys; k != nullptr; k = k->next) {
        if (!add(k)) {
            firsts_.clear();
            lasts_.clear();
            return false;
        }
    }
    return true;
}

NameIndex::Run NameIndex::find(std::string_view name) const noexcept {
    if (!built()) {
        return {};  // a section only loaded and walked: no name is hashed
    }
    const std::size_t hash = hashOf(name);
    const std::uintptr_t* first = firsts_.find(name, hash);
    if (first == nullptr) {
        return {};
    }
    IniKey* key = KeyTable::keyOf(*first);
    if ((*first & KeyTable::kMark) == 0) {
        return {key, key};
    }
    return {key, KeyTable::keyOf(*lasts_.find(name, hash))};
}

bool NameIndex::add(IniKey* key) noexcept {
    const std::string_view name = key->name();
    const std::size_t hash = hashOf(name);
    const auto address = reinterpret_cast<std::uintptr_t>(key);
    std::uintptr_t* first = firsts_.find(name, hash);
    if (first == nullptr) {
        std::uintptr_t* slot = firsts_.insert(hash);
        if (slot == nullptr) {
            return false;
        }
        *slot = address;
        return true;
    }
    if ((*first & KeyTable::kMark) != 0) {
        *lasts_.find(name, hash) = address;
        return true;
    }
    // The name's second key: the name now has a last key of its own.
    std::uintptr_t* last = lasts_.insert(hash);
    if (last == nullptr) {
        return false;
    }
    *last = address;
    *first |= KeyTable::kMark;
    return true;
}

void NameIndex::moveFirst(IniKey* from, IniKey* to) noexcept {
    const std::size_t hash = hashOf(from->name());
    std::uintptr_t* first = firsts_.find(from->name(), hash);
    std::uintptr_t* last = lasts_.find(from->name(), hash);
    *first = reinterpret_cast<std::uintptr_t>(to) | KeyTable::kMark;
    if (KeyTable::keyOf(*last) == to) {
        *first &= ~KeyTable::kMark;
        lasts_.erase(last);
    }
}

void NameIndex::moveLast(IniKey* from, IniKey* to) noexcept {
    const std::size_t hash = hashOf(from->name());
    std::uintptr_t* first = firsts_.find(from->name(), hash);
    std::uintptr_t* last = lasts_.find(from->name(), hash);
    if (KeyTable::keyOf(*first) == to) {
        *first &= ~KeyTable::kMark;
        lasts_.erase(last);
    } else {
        *last = reinterpret_cast<std::uintptr_t>(to);
    }
}

void NameIndex::replace(IniKey* old, IniKey* fresh) noexcept {
    if (!built()) {
        return;
    }
    const std::size_t hash = hashOf(old->name());
    std::uintptr_t* first = firsts_.find(old->name(), hash);
    if (first == nullptr) {
        return;
    }
    const std::uintptr_t mark = *first & KeyTable::kMark;
    if (KeyTable::keyOf(*first) == old) {
        *first = reinterpret_cast<std::uintptr_t>(fresh) | mark;
    }
    if (mark != 0) {
        std::uintptr_t* last = lasts_.find(old->name(), hash);
        if (KeyTable::keyOf(*last) == old) {
            *last = reinterpret_cast<std::uintptr_t>(fresh);
        }
    }
}

void NameIndex::erase(IniKey* only) noexcept {
    if (std::uintptr_t* first = firsts_.find(only->name(), hashOf(only->name()))) {
        firsts_.erase(first);
    }
}

}  // namespace quillet
