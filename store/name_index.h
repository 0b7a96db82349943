// The name index of one open section: for each key name (ASCII letters
// folded), the first and the last key of that name in list order. It lives
// beside the key list and is only a faster way to the same answers as a walk
// of that list from its head.
//
// The index is built on the first lookup by name that the section gets, in
// one pass and at its final size; a section that is only loaded and walked
// (IniLoad, IniEnum) never pays for one. From then on the store keeps it
// exact through every append, set and delete.
//
// Ownership: the index owns its table; the keys it points to belong to the
// section. Names are not copied: a run is found by its first key's name.
//
// Results:
//   build      true when built (or already built); false when memory ran
//              out, and the index stays unbuilt
//   find       the run of that name, or nullptr
//   insertSlot the run of that name, or a free run (first == nullptr) where
//              the caller links a key of that name; nullptr when the table
//              had to grow and memory ran out
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quillet {

class IniKey;

class NameIndex {
public:
    struct Run {
        IniKey* first = nullptr;
        IniKey* last = nullptr;
    };

    [[nodiscard]] bool built() const noexcept { return table_ != nullptr; }
    // Indexes every key of the list that starts at `keys`, in list order.
    [[nodiscard]] bool build(IniKey* keys) noexcept;

    [[nodiscard]] Run* find(std::string_view name) const noexcept;
    [[nodiscard]] Run* insertSlot(std::string_view name) noexcept;
    // Frees the slot of a run whose last key was removed.
    void erase(Run* run) noexcept;

private:
    [[nodiscard]] std::size_t home(std::string_view name) const noexcept;
    [[nodiscard]] bool reserve(std::size_t runs) noexcept;
    [[nodiscard]] std::size_t following(std::size_t slot) const noexcept {
        return slot + 1 == capacity_ ? 0 : slot + 1;
    }

    std::unique_ptr<Run[]> table_;
    std::size_t capacity_ = 0;  // slots
    std::size_t used_ = 0;      // runs in the table
};

}  // namespace quillet
