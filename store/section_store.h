// The section store: the open sections of one process, their handle numbers
// and their ordered key lists.
//
// Ownership: the store owns every open section and every key, with copies of
// all names and values. Callers own the strings they pass and the strings
// that results are copied into.
//
// Results of the operations:
//   IniFindSection     the open section with that handle, or nullptr
//   IniNewSection      the new section, or nullptr (memory ran out, the list
//                      of sections is damaged, or every handle number is open)
//   IniCloseSection    nothing
//   IniFindKey         the first key of that name (ASCII case ignored), or nullptr
//   IniSetKey          0 set, replaced or deleted (or nothing to delete);
//                      -1 no such section; -2 memory ran out (the key
//                      keeps its old value, or is not made; never for a
//                      delete, which takes no memory)
//   IniAppendKey       0; -1 no such section; -2 memory ran out or damaged list
//   IniAddKey          0 a new key was linked after the last key of that
//                      name, or at the end when there is none; -1 no such
//                      section; -2 memory ran out or damaged list (nothing
//                      linked)
//   IniVisitValues     the number of keys of that name visited; -1 no such
//                      section
//   IniFirstKey,
//   IniNextKey         0 a key was delivered; 1 none was (both outputs empty);
//                      -2 memory ran out for the copies (both outputs empty,
//                      the cursor stays on that key)
//   IniGetValue        0 the key was found; 1 it was not (output empty);
//                      -2 memory ran out for the copy (output empty)
//   IniGetBoolValue    1 "yes" or "on" in any case; 0 other value; -1 no key
//
// Every record carries a tag word. A walk along a list tests the tag of each
// record before it uses any other field, and a damaged record ends the walk:
// a damaged section hides itself and every section behind it.
//
// The store is not thread-safe by itself: the REXX entry points serialise
// every call into it.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/key_pool.h"
#include "store/name_index.h"

namespace quillet {

inline constexpr std::uint16_t INI_SECTION_TAG = 0x5AA5;
inline constexpr std::uint16_t INI_KEY_TAG = 0xAA55;

// True when the names have the same length and are equal once the ASCII
// letters A-Z are folded to a-z. No other byte is folded.
[[nodiscard]] bool IniNamesEqual(std::string_view a, std::string_view b) noexcept;

// One key: a small header with the key's name and value bytes right after
// it, in a single record cut from its section's pool. The value's room may
// run a few bytes past its text (spare room a longer value can use in place).
class IniKey {
public:
    IniKey(const IniKey&) = delete;
    IniKey& operator=(const IniKey&) = delete;

    std::uint16_t tag = 0;
private:
    std::uint8_t flags_ = 0;           // kHasValue, kWritten, and the pool's place in the high four bits
    std::uint8_t spare_ = 0;           // bytes of room past the value
public:
    // Which key line of its section in the file the key was loaded from (1
    // for the first key line), so that a save writes it back to that line;
    // 0 for a key that did not come from the file.
    std::uint32_t fileLine = 0;
private:
    std::uint32_t nameSize_ = 0;
    std::uint32_t valueSize_ = 0;
public:
    IniKey* next = nullptr;
    // The list predecessor, so that a delete needs no walk.
    IniKey* prev = nullptr;

    // The name as created, letter case included.
    [[nodiscard]] std::string_view name() const noexcept { return {text(), nameSize_}; }
    // The value; empty when the key has none.
    [[nodiscard]] std::string_view value() const noexcept { return {text() + nameSize_, valueSize_}; }
    [[nodiscard]] bool hasValue() const noexcept { return (flags_ & kHasValue) != 0; }
    // Belongs to the section writer: set on the keys a save has written.
    [[nodiscard]] bool written() const noexcept { return (flags_ & kWritten) != 0; }
    void setWritten(bool written) noexcept {
        flags_ = static_cast<std::uint8_t>(written ? flags_ | kWritten : flags_ & ~kWritten);
    }

    // A complete key in room from `pool`, linked nowhere and without its
    // tag; nullptr when memory ran out (or the text is too long to be
    // measured in 32 bits).
    [[nodiscard]] static IniKey* make(KeyPool& pool, std::string_view name,
                                      std::optional<std::string_view> value) noexcept;
    // What becomes of a released key's room.
    enum class Room : std::uint8_t {
        Reuse,     // kept for a later key of the section
        ForGood,   // not kept: a section emptied from its front gives its
                   // memory back as it empties
        WithPool,  // left to the section's pool, which ends next
    };
    // Frees a key that is linked nowhere (or whose list is given up).
    static void release(IniKey* key, Room room = Room::Reuse) noexcept;
    // Puts the value in place when it fits this key's room; false when it
    // does not (nothing changed then).
    [[nodiscard]] bool assignInPlace(std::optional<std::string_view> value) noexcept;

    // The bytes the room of a key with texts of these sizes takes up
    // (header included, and the allocator's word for a large one); for the
    // memory figures.
    [[nodiscard]] static std::size_t footprint(std::size_t nameSize, std::size_t valueSize) noexcept;

private:
    IniKey() = default;
    ~IniKey() = default;
    [[nodiscard]] const char* text() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    [[nodiscard]] char* text() noexcept { return reinterpret_cast<char*>(this + 1); }
    [[nodiscard]] KeyPool::Place place() const noexcept { return static_cast<KeyPool::Place>(flags_ >> 4); }
    [[nodiscard]] std::size_t room() const noexcept { return std::size_t{valueSize_} + spare_; }

    static constexpr std::uint8_t kHasValue = 1;
    static constexpr std::uint8_t kWritten = 2;
    static constexpr std::size_t kMaxSpare = 255;
};
static_assert(sizeof(IniKey) == 32, "the key header is four words");

// A hash of the name with the ASCII letters folded: names that
// IniNamesEqual finds equal hash alike.
struct NameFoldHash {
    std::size_t operator()(std::string_view s) const noexcept;
};

struct IniSection {
    std::uint16_t tag = 0;
    std::int16_t handle = 0;
    std::string sectionName;
    std::string fileName;
    std::uint16_t isNew = 0;
    IniKey* keys = nullptr;
    IniKey* cursor = nullptr;
    IniSection* next = nullptr;

    // Beside the key list: its last key, and the first and last key of each
    // name (case-folded), built on the first lookup by name.
    IniKey* lastKey = nullptr;
    NameIndex byName;
    // The memory of the keys, made with the first key.
    std::unique_ptr<KeyPool> pool;
    // Read for one walk that empties it (see readForOneWalk).
    bool oneWalk = false;
};

class SectionStore {
public:
    SectionStore() = default;
    SectionStore(const SectionStore&) = delete;
    SectionStore& operator=(const SectionStore&) = delete;
    ~SectionStore();

    [[nodiscard]] IniSection* IniFindSection(std::int16_t handle) const noexcept;
    [[nodiscard]] IniSection* IniNewSection(std::string_view fileName, std::string_view sectionName);
    void IniCloseSection(std::int16_t handle) noexcept;

    [[nodiscard]] IniKey* IniFindKey(std::int16_t handle, std::string_view name) const noexcept;
    // value nullopt deletes the first key of that name.
    [[nodiscard]] int IniSetKey(std::int16_t handle, std::string_view name,
                                std::optional<std::string_view> value) noexcept;
    [[nodiscard]] int IniAppendKey(std::int16_t handle, std::string_view name,
                                   std::string_view value) noexcept;
    // Makes the section's entries of `name` hold exactly `values`, in this
    // order: its entries of that name take them in turn, further ones are
    // added after its last entry of that name (or at the end of its keys),
    // and surplus ones are deleted. 0; -1 no such section; -2 memory ran
    // out (the entries may then hold a part of the values).
    [[nodiscard]] int IniSetValues(std::int16_t handle, std::string_view name,
                                   const std::vector<std::string_view>& values) noexcept;
    // A key of that name added even when the name is there already: a list
    // of values that one name holds grows by one at its end. The value is
    // kept as given (an empty one included).
    [[nodiscard]] int IniAddKey(std::int16_t handle, std::string_view name, std::string_view value) noexcept;
    // Hands the value of every key of that name, in list order, to
    // visit(value) (empty when the key has none). Stops at a damaged key.
    template <typename Visit>
    long IniVisitValues(std::int16_t handle, std::string_view name, Visit&& visit) const;

    [[nodiscard]] int IniFirstKey(std::int16_t handle, std::string& name, std::string& value) noexcept;
    [[nodiscard]] int IniNextKey(std::int16_t handle, std::string& name, std::string& value) noexcept;
    [[nodiscard]] int IniGetValue(std::int16_t handle, std::string_view name, std::string& value) noexcept;
    [[nodiscard]] int IniGetBoolValue(std::int16_t handle, std::string_view name) const noexcept;

    // For a caller that reads an open section once and then closes it:
    // hands each key, in list order, to visit(name, value) (the value empty
    // when the key has none) and releases the key right after, so that what
    // `visit` allocates can reuse the memory of the keys already seen. Stops
    // at a damaged key, as the walk with IniFirstKey and IniNextKey does;
    // the section stays open. An exception from `visit` leaves that key and
    // those behind it in place. Gives the number of keys visited.
    template <typename Visit>
    long IniDrainKeys(std::int16_t handle, Visit&& visit);

    // The number the next new section receives (1 in a new store).
    [[nodiscard]] std::int16_t nextHandle() const noexcept { return iniNextHandle; }
    // First section of the list, for walks (tests and the section writer).
    [[nodiscard]] IniSection* firstSection() const noexcept { return iniSections; }

    // Moves the handle counter; lets tests reach the wrap-around quickly.
    void setNextHandleForTest(std::int16_t handle) noexcept { iniNextHandle = handle; }

    // Sections that a call reads or saves while other threads go on calling
    // are held in a store of that call's own (one that no other thread can
    // reach); the store of the process lends them their handle numbers.
    //
    // reserveHandle takes the number that the next new section would get,
    // without a section: false when every number is open. releaseHandle
    // gives such a number back (the counter does not go back: the number
    // stays spent, as the number of a closed section does).
    [[nodiscard]] bool reserveHandle(std::int16_t& handle) noexcept;
    void releaseHandle(std::int16_t handle) noexcept;
    // Gives back a number that no section came to use: unless another
    // number was taken since, the counter goes back to it, as if it had
    // never been taken.
    void returnHandle(std::int16_t handle) noexcept;
    // In a store of one call: its next new section gets this number.
    void lendHandle(std::int16_t handle) noexcept { iniNextHandle = handle; }
    // Moves the open section with this handle from `from` to the end of this
    // store's list, keys and all; its number must be one that this store
    // reserved. false when `from` has no such section.
    [[nodiscard]] bool adoptSection(SectionStore& from, std::int16_t handle) noexcept;
    // Moves the open section with this handle to `to` for a while (a save
    // that runs without this store's mutex); its number stays taken here,
    // and adoptSection brings the section back. false when there is no
    // such section.
    [[nodiscard]] bool lendSection(SectionStore& to, std::int16_t handle) noexcept;
    // Makes in `into` a copy of the open section with this handle: the same
    // handle number, names, keys, values (a key without a value stays
    // without) and order. 0; -1 no such section; -2 memory ran out (nothing
    // of the copy is left in `into`).
    [[nodiscard]] int copySectionInto(SectionStore& into, std::int16_t handle) const noexcept;
    // Sections this store makes from now on are read for one walk that
    // empties them (IniDrainKeys): each key is an allocation of the general
    // allocator, whose memory the caller's own allocations (the
    // interpreter's variables) take as the keys go.
    void readForOneWalk(bool on) noexcept { oneWalk_ = on; }
    // Builds the section's name index now, so that later lookups by name
    // only read the section (a save lets other threads read it meanwhile).
    // false when memory ran out, or there is no such section.
    [[nodiscard]] bool indexSection(std::int16_t handle) const noexcept;

private:
    [[nodiscard]] bool takeHandle(std::int16_t& handle) noexcept;
    static void unlinkKey(IniSection& section, IniKey* key) noexcept;
    // Gives `key` the value, in place or in a new, larger record that takes
    // its place in every link; the key as it is afterwards, or nullptr when
    // memory ran out (the old value then stays).
    static IniKey* setKeyValue(IniSection& section, IniKey* key, std::optional<std::string_view> value) noexcept;
    // The last key of that name when the section's index is built; nullptr
    // when there is none, or no index.
    [[nodiscard]] const IniKey* lastKeyNamed(std::int16_t handle, std::string_view name) const noexcept;
    static void releaseFirstKey(IniSection& section) noexcept;

    // Handle numbers in use: one bit each, and one bit for each word of
    // them that is full, so that the next free number is found in a few
    // word steps however many are open.
    class HandleSet {
    public:
        [[nodiscard]] bool test(std::int16_t handle) const noexcept;
        void set(std::int16_t handle) noexcept;
        void reset(std::int16_t handle) noexcept;
        // The first number from `from` on (1..32767, wrapping to 1) that is
        // not in use; 0 when every number is.
        [[nodiscard]] std::int16_t nextFree(std::int16_t from) const noexcept;

    private:
        [[nodiscard]] int freeAtOrAfter(int from) const noexcept;
        std::array<std::uint64_t, 512> words_{};
        std::array<std::uint64_t, 8> full_{};
    };

    IniSection* iniSections = nullptr;
    // The last section of the list, so that a new one is linked at once.
    IniSection* iniLast = nullptr;
    std::int16_t iniNextHandle = 1;
    HandleSet openHandles;
    bool oneWalk_ = false;
};

template <typename Visit>
long SectionStore::IniDrainKeys(std::int16_t handle, Visit&& visit) {
    IniSection* s = IniFindSection(handle);
    long count = 0;
    while (s != nullptr && s->keys != nullptr && s->keys->tag == INI_KEY_TAG) {
        const IniKey& key = *s->keys;
        // An empty value is "" (never a null pointer): an interpreter can
        // tell a null value pointer from an empty value.
        visit(key.name(), key.hasValue() ? key.value() : std::string_view(""));
        ++count;
        releaseFirstKey(*s);
    }
    return count;
}

template <typename Visit>
long SectionStore::IniVisitValues(std::int16_t handle, std::string_view name, Visit&& visit) const {
    if (IniFindSection(handle) == nullptr) {
        return -1;
    }
    long count = 0;
    // The first key found by name builds the index, when memory allows: the
    // walk then ends at the last key of that name. Without the index it goes
    // on to the end of the list.
    const IniKey* key = IniFindKey(handle, name);
    const IniKey* last = lastKeyNamed(handle, name);
    while (key != nullptr && key->tag == INI_KEY_TAG) {
        if (IniNamesEqual(key->name(), name)) {
            visit(key->hasValue() ? key->value() : std::string_view(""));
            ++count;
        }
        if (key == last) {
            break;
        }
        key = key->next;
    }
    return count;
}

// The store of this process, used by the REXX functions.
[[nodiscard]] SectionStore& processStore();

}  // namespace quillet
