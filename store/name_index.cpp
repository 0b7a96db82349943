#include "store/name_index.h"

#include <new>

#include "store/section_store.h"

namespace quillet {

namespace {

// Open addressing with linear probing: one allocation for the whole table,
// no node per name. At most three quarters of the slots are in use, so a
// probe ends after a few slots.
constexpr std::size_t kMinCapacity = 16;

__extension__ typedef unsigned __int128 Wide;

bool overLoad(std::size_t runs, std::size_t capacity) noexcept { return runs * 4 > capacity * 3; }

}  // namespace

std::size_t NameIndex::home(std::string_view name) const noexcept {
    // The folded name's hash, spread by a Fibonacci multiply, scaled to the
    // table's size: any size works, not only powers of two.
    const std::uint64_t h = static_cast<std::uint64_t>(NameFoldHash{}(name)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>((static_cast<Wide>(h) * capacity_) >> 64);
}

bool NameIndex::reserve(std::size_t runs) noexcept {
    if (table_ != nullptr && !overLoad(runs, capacity_)) {
        return true;
    }
    // Just enough room for `runs`; a table that grows at least doubles, so
    // that names added one by one move each run a few times only.
    std::size_t capacity = runs + runs / 3 + 1;
    if (capacity < kMinCapacity) {
        capacity = kMinCapacity;
    }
    if (table_ != nullptr && capacity < capacity_ * 2) {
        capacity = capacity_ * 2;
    }
    std::unique_ptr<Run[]> fresh(new (std::nothrow) Run[capacity]);
    if (fresh == nullptr) {
        return false;
    }
    std::unique_ptr<Run[]> old = std::move(table_);
    const std::size_t oldCapacity = old != nullptr ? capacity_ : 0;
    table_ = std::move(fresh);
    capacity_ = capacity;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].first != nullptr) {
            std::size_t slot = home(old[i].first->name());
            while (table_[slot].first != nullptr) {
                slot = following(slot);
            }
            table_[slot] = old[i];
        }
    }
    return true;
}

bool NameIndex::build(IniKey* keys) noexcept {
    if (built()) {
        return true;
    }
    std::size_t count = 0;
    for (IniKey* k = keys; k != nullptr; k = k->next) {
        ++count;
    }
    // Sized for every key having a name of its own: no growth while building.
    if (!reserve(count)) {
        return false;
    }
    for (IniKey* k = keys; k != nullptr; k = k->next) {
        Run* run = insertSlot(k->name());  // cannot grow: room was reserved
        k->nextSameName = nullptr;
        if (run->first == nullptr) {
            run->first = k;
        } else {
            run->last->nextSameName = k;
        }
        run->last = k;
    }
    return true;
}

NameIndex::Run* NameIndex::find(std::string_view name) const noexcept {
    if (table_ == nullptr) {
        return nullptr;
    }
    for (std::size_t slot = home(name);; slot = following(slot)) {
        Run& run = table_[slot];
        if (run.first == nullptr) {
            return nullptr;
        }
        if (IniNamesEqual(run.first->name(), name)) {
            return &run;
        }
    }
}

NameIndex::Run* NameIndex::insertSlot(std::string_view name) noexcept {
    if (Run* existing = find(name)) {
        return existing;
    }
    if (table_ == nullptr || overLoad(used_ + 1, capacity_)) {
        if (!reserve(used_ + 1)) {
            return nullptr;
        }
    }
    std::size_t slot = home(name);
    while (table_[slot].first != nullptr) {
        slot = following(slot);
    }
    ++used_;
    return &table_[slot];
}

void NameIndex::erase(Run* run) noexcept {
    // Backward-shift deletion: every run behind the hole that may sit there
    // moves up, so that no probe meets a false end.
    std::size_t hole = static_cast<std::size_t>(run - table_.get());
    table_[hole] = Run{};
    --used_;
    for (std::size_t next = following(hole); table_[next].first != nullptr; next = following(next)) {
        const std::size_t want = home(table_[next].first->name());
        // Moves when its home is not in the cyclic range (hole, next].
        const bool staysBehind = hole <= next ? (want > hole && want <= next) : (want > hole || want <= next);
        if (!staysBehind) {
            table_[hole] = table_[next];
            table_[next] = Run{};
            hole = next;
        }
    }
}

}  // namespace quillet
