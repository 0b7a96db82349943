#include "store/name_index.h"

#include <new>

#include "store/section_store.h"

namespace quillet {

namespace {

// Open addressing with linear probing: one allocation for the whole table,
// no node per name. At most three quarters of the slots are in use, so a
// probe ends after a few slots.
constexpr std::size_t kMinCapacity = 16;

bool overLoad(std::size_t runs, std::size_t capacity) noexcept { return runs * 4 > capacity * 3; }

}  // namespace

std::size_t NameIndex::home(std::string_view name) const noexcept {
    // Fibonacci hashing spreads the folded name's hash over the high bits.
    const std::uint64_t h = static_cast<std::uint64_t>(NameFoldHash{}(name));
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ULL) >> shift_);
}

bool NameIndex::reserve(std::size_t runs) noexcept {
    std::size_t capacity = kMinCapacity;
    while (overLoad(runs, capacity)) {
        capacity *= 2;
    }
    if (table_ != nullptr && capacity <= mask_ + 1) {
        return true;
    }
    std::unique_ptr<Run[]> fresh(new (std::nothrow) Run[capacity]);
    if (fresh == nullptr) {
        return false;
    }
    std::unique_ptr<Run[]> old = std::move(table_);
    const std::size_t oldCapacity = old != nullptr ? mask_ + 1 : 0;
    table_ = std::move(fresh);
    mask_ = capacity - 1;
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) {
        --shift_;
    }
    for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].first != nullptr) {
            std::size_t slot = home(old[i].first->name());
            while (table_[slot].first != nullptr) {
                slot = (slot + 1) & mask_;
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
    for (std::size_t slot = home(name);; slot = (slot + 1) & mask_) {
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
    if (table_ == nullptr || overLoad(used_ + 1, mask_ + 1)) {
        if (!reserve(used_ + 1)) {
            return nullptr;
        }
    }
    std::size_t slot = home(name);
    while (table_[slot].first != nullptr) {
        slot = (slot + 1) & mask_;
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
    for (std::size_t next = (hole + 1) & mask_; table_[next].first != nullptr; next = (next + 1) & mask_) {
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
