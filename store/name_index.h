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
// Two tables of one word a slot: the first key of every name, and the last
// key of each name that more than one key holds (a bit of the first's slot
// says so). Most names have one key: a name costs a word and a third.
//
// Ownership: the index owns its tables; the keys it points to belong to the
// section. Names are not copied: a slot is found by its key's name.
//
// Results:
//   build  true when built (or already built); false when memory ran out,
//          and the index stays unbuilt
//   find   the run of that name; {nullptr, nullptr} when there is none
//   add    true when the key is now the last of its name (or its only
//          key); false when a table had to grow and memory ran out
//          (nothing changed then)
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

    [[nodiscard]] bool built() const noexcept { return firsts_.ready(); }
    // Indexes every key of the list that starts at `keys`, in list order.
    [[nodiscard]] bool build(IniKey* keys) noexcept;

    [[nodiscard]] Run find(std::string_view name) const noexcept;
    // The key becomes the last key of its name (the caller links it after
    // the name's last key, or at the end of the list).
    [[nodiscard]] bool add(IniKey* key) noexcept;
    // The run of the key's name starts, or ends, at another of its keys
    // (one that is in the run already); the run is then one key shorter.
    void moveFirst(IniKey* from, IniKey* to) noexcept;
    void moveLast(IniKey* from, IniKey* to) noexcept;
    // A key takes another's place in its run (a new record of the key).
    void replace(IniKey* old, IniKey* fresh) noexcept;
    // The only key of its name goes.
    void erase(IniKey* only) noexcept;

private:
    // Open addressing with linear probing over one word a slot: a key's
    // address, and a bit of the caller's. A slot is found by the name of
    // its key.
    class KeyTable {
    public:
        static constexpr std::uintptr_t kMark = 1;

        [[nodiscard]] bool ready() const noexcept { return slots_ != nullptr; }
        [[nodiscard]] std::uintptr_t* find(std::string_view name, std::size_t hash) const noexcept;
        // A free slot for a name that the table does not hold; nullptr when
        // the table had to grow and memory ran out.
        [[nodiscard]] std::uintptr_t* insert(std::size_t hash) noexcept;
        void erase(std::uintptr_t* slot) noexcept;
        // Room for `names` names without growing.
        [[nodiscard]] bool reserve(std::size_t names) noexcept;
        void clear() noexcept;

        [[nodiscard]] static IniKey* keyOf(std::uintptr_t slot) noexcept {
            return reinterpret_cast<IniKey*>(slot & ~kMark);
        }

    private:
        [[nodiscard]] std::size_t home(std::size_t hash) const noexcept;
        [[nodiscard]] std::size_t following(std::size_t slot) const noexcept {
            return slot + 1 == capacity_ ? 0 : slot + 1;
        }

        std::unique_ptr<std::uintptr_t[]> slots_;
        std::size_t capacity_ = 0;
        std::size_t used_ = 0;
    };

    KeyTable firsts_;  // the marked ones have more than one key
    KeyTable lasts_;   // names of more than one key: the last
};

}  // namespace quillet
