#include "store/section_store.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quillet {

namespace {

constexpr char foldAscii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSound(const IniSection* s) noexcept { return s->tag == INI_SECTION_TAG; }
bool isSound(const IniKey* k) noexcept { return k->tag == INI_KEY_TAG; }

void releaseKey(IniKey* key, IniKey::Room room = IniKey::Room::Reuse) noexcept {
    key->tag = 0;
    IniKey::release(key, room);
}

constexpr std::size_t kMaxText = 0xFFFFFFFFU;

}  // namespace

std::size_t IniKey::footprint(std::size_t nameSize, std::size_t valueSize) noexcept {
    const std::size_t bytes = sizeof(IniKey) + nameSize + valueSize;
    return KeyPool::grantFor(bytes) + (bytes <= KeyPool::kMaxPooled ? 0 : 8);
}

IniKey* IniKey::make(KeyPool& pool, std::string_view name, std::optional<std::string_view> value) noexcept {
    const std::size_t valueSize = value ? value->size() : 0;
    if (name.size() > kMaxText || valueSize > kMaxText - name.size() ||
        sizeof(IniKey) + name.size() + valueSize < sizeof(IniKey)) {
        return nullptr;
    }
    const std::size_t bytes = sizeof(IniKey) + name.size() + valueSize;
    KeyPool::Place place = 0;
    void* memory = pool.take(bytes, place);
    if (memory == nullptr) {
        return nullptr;
    }
    IniKey* key = new (memory) IniKey;
    key->nameSize_ = static_cast<std::uint32_t>(name.size());
    key->valueSize_ = static_cast<std::uint32_t>(valueSize);
    const std::size_t room = KeyPool::grantFor(bytes) - bytes;
    key->flags_ = static_cast<std::uint8_t>((value ? kHasValue : 0) | (place << 4));
    key->spare_ = static_cast<std::uint8_t>(std::min(room, kMaxSpare));
    if (!name.empty()) {
        std::memcpy(key->text(), name.data(), name.size());
    }
    if (valueSize != 0) {
        std::memcpy(key->text() + name.size(), value->data(), valueSize);
    }
    return key;
}

void IniKey::release(IniKey* key, Room room) noexcept {
    if (key == nullptr) {
        return;
    }
    // A record from a block never has more spare room than fits a byte:
    // its whole room is known from its sizes.
    const KeyPool::Place place = key->place();
    const std::size_t granted = sizeof(IniKey) + key->nameSize_ + key->room();
    key->~IniKey();
    if (room != Room::WithPool || place == 0) {
        KeyPool::give(static_cast<void*>(key), granted, place, room != Room::Reuse);
    }
}

bool IniKey::assignInPlace(std::optional<std::string_view> value) noexcept {
    const std::size_t room = this->room();
    const std::size_t size = value ? value->size() : 0;
    if (size > room) {
        return false;
    }
    if (size != 0) {
        // memmove: the new value may be a view of this key's own bytes.
        std::memmove(text() + nameSize_, value->data(), size);
    }
    valueSize_ = static_cast<std::uint32_t>(size);
    spare_ = static_cast<std::uint8_t>(std::min(room - size, kMaxSpare));
    flags_ = static_cast<std::uint8_t>(value ? flags_ | kHasValue : flags_ & ~kHasValue);
    return true;
}

namespace {

// The eight bytes of a word with A-Z folded to a-z at once, and no other
// byte changed. Per byte b below 0x80: b + 0x3F reaches 0x80 from 'A' on,
// b + 0x25 from past 'Z' on; no sum carries into the next byte.
std::uint64_t foldWord(std::uint64_t x) noexcept {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t low7 = x & kLow7;
    const std::uint64_t fromA = low7 + 0x3F3F3F3F3F3F3F3FULL;
    const std::uint64_t pastZ = low7 + 0x2525252525252525ULL;
    const std::uint64_t upper = fromA & ~pastZ & ~x & kHigh;
    return x | (upper >> 2);
}

std::uint64_t loadWord(const char* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The last 1..7 bytes of a name, zero-filled to a word.
std::uint64_t loadTail(const char* p, std::size_t n) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    return word;
}

}  // namespace

bool IniNamesEqual(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size();
    if (n != b.size()) {
        return false;
    }
    const char* x = a.data();
    const char* y = b.data();
    if (n >= 8) {
        // Whole words, then the last word again, overlapping: no byte loop.
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (foldWord(loadWord(x + i)) != foldWord(loadWord(y + i))) {
                return false;
            }
        }
        return foldWord(loadWord(x + n - 8)) == foldWord(loadWord(y + n - 8));
    }
    if (n >= 4) {
        // Two half words, overlapping when shorter than eight.
        std::uint32_t x0, x1, y0, y1;
        std::memcpy(&x0, x, 4);
        std::memcpy(&x1, x + n - 4, 4);
        std::memcpy(&y0, y, 4);
        std::memcpy(&y1, y + n - 4, 4);
        return foldWord(x0 | (std::uint64_t{x1} << 32)) == foldWord(y0 | (std::uint64_t{y1} << 32));
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (foldAscii(x[i]) != foldAscii(y[i])) {
            return false;
        }
    }
    return true;
}

std::size_t NameFoldHash::operator()(std::string_view s) const noexcept {
    std::uint64_t h = 1469598103934665603ULL ^ s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        h = (h ^ foldWord(loadWord(s.data() + i))) * 0x100000001B3ULL;
    }
    if (i < s.size()) {
        h = (h ^ foldWord(loadTail(s.data() + i, s.size() - i))) * 0x100000001B3ULL;
    }
    // Every bit of the result depends on every byte.
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
}

SectionStore& processStore() {
    static SectionStore store;
    return store;
}

SectionStore::~SectionStore() {
    while (iniSections != nullptr && isSound(iniSections)) {
        IniCloseSection(iniSections->handle);
    }
}

IniSection* SectionStore::IniFindSection(std::int16_t handle) const noexcept {
    for (IniSection* s = iniSections; s != nullptr; s = s->next) {
        if (!isSound(s)) {
            return nullptr;
        }
        if (s->handle == handle) {
            return s;
        }
    }
    return nullptr;
}

bool SectionStore::HandleSet::test(std::int16_t handle) const noexcept {
    const auto h = static_cast<unsigned>(handle);
    return (words_[h / 64] >> (h % 64) & 1U) != 0;
}

void SectionStore::HandleSet::set(std::int16_t handle) noexcept {
    const auto h = static_cast<unsigned>(handle);
    words_[h / 64] |= std::uint64_t{1} << (h % 64);
    if (words_[h / 64] == ~std::uint64_t{0}) {
        full_[h / 4096] |= std::uint64_t{1} << (h / 64 % 64);
    }
}

void SectionStore::HandleSet::reset(std::int16_t handle) noexcept {
    const auto h = static_cast<unsigned>(handle);
    words_[h / 64] &= ~(std::uint64_t{1} << (h % 64));
    full_[h / 4096] &= ~(std::uint64_t{1} << (h / 64 % 64));
}

int SectionStore::HandleSet::freeAtOrAfter(int from) const noexcept {
    // Within the word of `from`, then the next word that is not full.
    int word = from / 64;
    std::uint64_t open = words_[static_cast<std::size_t>(word)] | ((std::uint64_t{1} << (from % 64)) - 1);
    if (open != ~std::uint64_t{0}) {
        return word * 64 + __builtin_ctzll(~open);
    }
    ++word;
    while (word < 512) {
        const int group = word / 64;
        const std::uint64_t notFull =
            ~full_[static_cast<std::size_t>(group)] & ~((std::uint64_t{1} << (word % 64)) - 1);
        if (notFull != 0) {
            word = group * 64 + __builtin_ctzll(notFull);
            return word * 64 + __builtin_ctzll(~words_[static_cast<std::size_t>(word)]);
        }
        word = (group + 1) * 64;
    }
    return -1;
}

std::int16_t SectionStore::HandleSet::nextFree(std::int16_t from) const noexcept {
    // Number 0 is never given: it names no handle.
    const int start = from <= 0 ? 1 : from;
    int found = freeAtOrAfter(start);
    if (found < 0) {
        found = freeAtOrAfter(1);
    }
    return found > 0 ? static_cast<std::int16_t>(found) : 0;
}

bool SectionStore::takeHandle(std::int16_t& handle) noexcept {
    // Numbers run 1 to 32767 and then start again at 1, skipping numbers
    // that are still open, so a long-running process never runs out while
    // some number is free.
    const std::int16_t candidate = openHandles.nextFree(iniNextHandle);
    if (candidate == 0) {
        return false;
    }
    handle = candidate;
    iniNextHandle = static_cast<std::int16_t>(candidate == 32767 ? 1 : candidate + 1);
    return true;
}

IniSection* SectionStore::IniNewSection(std::string_view fileName, std::string_view sectionName) {
    IniSection* created = nullptr;
    try {
        created = new IniSection;
        created->fileName.assign(fileName);
        created->sectionName.assign(sectionName);
    } catch (const std::bad_alloc&) {
        delete created;
        return nullptr;
    }

    // The list's end is kept: its tag is tested, as a walk would test it.
    IniSection* last = iniLast;
    if ((iniSections != nullptr && !isSound(iniSections)) || (last != nullptr && !isSound(last))) {
        delete created;
        return nullptr;
    }
    std::int16_t handle = 0;
    if (!takeHandle(handle)) {
        delete created;
        return nullptr;
    }
    if (last == nullptr) {
        iniSections = created;
    } else {
        last->next = created;
    }
    iniLast = created;
    created->handle = handle;
    created->oneWalk = oneWalk_;
    openHandles.set(handle);
    created->tag = INI_SECTION_TAG;
    return created;
}

void SectionStore::IniCloseSection(std::int16_t handle) noexcept {
    IniSection* before = nullptr;
    IniSection* s = iniSections;
    while (s != nullptr && isSound(s) && s->handle != handle) {
        before = s;
        s = s->next;
    }
    if (s == nullptr || !isSound(s)) {
        return;
    }
    // The sound keys up to the first damaged one are released, and the
    // pool's blocks go with the section. A damaged key and those behind it
    // are left alone, and so is the memory they lie in.
    IniKey* damaged = s->keys;
    while (damaged != nullptr && isSound(damaged)) {
        damaged = damaged->next;
    }
    for (IniKey* k = s->keys; k != damaged;) {
        IniKey* next = k->next;
        releaseKey(k, damaged == nullptr ? IniKey::Room::WithPool : IniKey::Room::ForGood);
        k = next;
    }
    if (damaged != nullptr) {
        KeyPool::abandon(std::move(s->pool));
    }
    if (before == nullptr) {
        iniSections = s->next;
    } else {
        before->next = s->next;
    }
    if (iniLast == s) {
        iniLast = before;
    }
    if (s->handle > 0) {
        openHandles.reset(s->handle);
    }
    s->tag = 0;
    delete s;
}

IniKey* SectionStore::IniFindKey(std::int16_t handle, std::string_view name) const noexcept {
    IniSection* s = IniFindSection(handle);
    if (s == nullptr || s->keys == nullptr) {
        return nullptr;
    }
    IniKey* first = nullptr;
    if (s->byName.build(s->keys)) {
        first = s->byName.find(name).first;
    } else {
        // No memory for the index: the walk finds the same first key.
        for (IniKey* k = s->keys; k != nullptr; k = k->next) {
            if (IniNamesEqual(k->name(), name)) {
                first = k;
                break;
            }
        }
    }
    if (first == nullptr || !isSound(first)) {
        return nullptr;
    }
    return first;
}

namespace {

// The keys of one name lie between the first and the last of its run, in
// list order; other keys may lie between them.

// The next key of the run's name after `key`, which is not its last.
IniKey* nextNamed(IniKey* key) noexcept {
    IniKey* k = key->next;
    while (!IniNamesEqual(k->name(), key->name())) {
        k = k->next;
    }
    return k;
}

// The key of the run's name before `key`, which is not its first.
IniKey* previousNamed(IniKey* key) noexcept {
    IniKey* k = key->prev;
    while (!IniNamesEqual(k->name(), key->name())) {
        k = k->prev;
    }
    return k;
}

}  // namespace

void SectionStore::unlinkKey(IniSection& section, IniKey* key) noexcept {
    const NameIndex::Run run = section.byName.find(key->name());
    // Found along the list while the key is still in it.
    if (run.first == key && run.last == key) {
        section.byName.erase(key);
    } else if (run.first == key) {
        section.byName.moveFirst(key, nextNamed(key));
    } else if (run.last == key) {
        section.byName.moveLast(key, previousNamed(key));
    }
    if (key->prev == nullptr) {
        section.keys = key->next;
    } else {
        key->prev->next = key->next;
    }
    if (key->next != nullptr) {
        key->next->prev = key->prev;
    } else {
        section.lastKey = key->prev;
    }
    if (section.cursor == key) {
        section.cursor = key->next;
    }
}

IniKey* SectionStore::setKeyValue(IniSection& section, IniKey* key, std::optional<std::string_view> value) noexcept {
    if (key->assignInPlace(value)) {
        return key;
    }
    // A larger record is made beside the old one, which stays whole when
    // there is no memory for it, and then takes its place in every link.
    IniKey* fresh = IniKey::make(*section.pool, key->name(), value);
    if (fresh == nullptr) {
        return nullptr;
    }
    fresh->setWritten(key->written());
    fresh->fileLine = key->fileLine;
    fresh->next = key->next;
    fresh->prev = key->prev;
    if (key->prev == nullptr) {
        section.keys = fresh;
    } else {
        key->prev->next = fresh;
    }
    if (key->next == nullptr) {
        section.lastKey = fresh;
    } else {
        key->next->prev = fresh;
    }
    section.byName.replace(key, fresh);
    if (section.cursor == key) {
        section.cursor = fresh;
    }
    fresh->tag = INI_KEY_TAG;
    releaseKey(key);
    return fresh;
}

void SectionStore::releaseFirstKey(IniSection& section) noexcept {
    IniKey* key = section.keys;
    unlinkKey(section, key);
    releaseKey(key, IniKey::Room::ForGood);
}

namespace {

IniKey* makeKey(IniSection& s, std::string_view name, std::optional<std::string_view> value) noexcept {
    if (s.pool == nullptr) {
        s.pool.reset(new (std::nothrow) KeyPool(s.oneWalk));
        if (s.pool == nullptr) {
            return nullptr;
        }
    }
    return IniKey::make(*s.pool, name, value);
}

// Links a complete key at the end of the section; false when memory for the
// name index ran out (the key is then not linked).
bool linkAtEnd(IniSection& s, IniKey* key) noexcept {
    if (s.byName.built() && !s.byName.add(key)) {
        return false;
    }
    key->prev = s.lastKey;
    key->next = nullptr;
    if (s.lastKey == nullptr) {
        s.keys = key;
    } else {
        s.lastKey->next = key;
    }
    s.lastKey = key;
    key->setWritten(false);
    key->tag = INI_KEY_TAG;
    return true;
}

// Links a complete key right after `after`, the last key of its name in
// the built index: the keys of that name stay in list order. false when
// memory for the index ran out (the key is then not linked).
bool linkAfter(IniSection& s, IniKey* after, IniKey* key) noexcept {
    if (!s.byName.add(key)) {
        return false;
    }
    key->prev = after;
    key->next = after->next;
    if (after->next == nullptr) {
        s.lastKey = key;
    } else {
        after->next->prev = key;
    }
    after->next = key;
    key->setWritten(false);
    key->tag = INI_KEY_TAG;
    return true;
}

}  // namespace

int SectionStore::IniSetKey(std::int16_t handle, std::string_view name,
                            std::optional<std::string_view> value) noexcept {
    IniSection* s = IniFindSection(handle);
    if (s == nullptr) {
        return -1;
    }
    IniKey* key = nullptr;
    if (s->byName.build(s->keys)) {
        key = s->byName.find(name).first;
        if (key != nullptr && !isSound(key)) {
            return 0;
        }
    } else if (value) {
        return -2;
    } else {
        // No memory for the index: the walk finds the same key, so that a
        // delete, which needs no memory, still happens.
        for (IniKey* k = s->keys; k != nullptr; k = k->next) {
            if (!isSound(k)) {
                return 0;
            }
            if (IniNamesEqual(k->name(), name)) {
                key = k;
                break;
            }
        }
    }
    if (key == nullptr) {
        if (!value) {
            return 0;
        }
        if (s->lastKey != nullptr && !isSound(s->lastKey)) {
            return 0;
        }
        IniKey* created = makeKey(*s, name, value);
        if (created == nullptr) {
            return -2;
        }
        if (!linkAtEnd(*s, created)) {
            IniKey::release(created);
            return -2;
        }
        return 0;
    }
    if (!value) {
        unlinkKey(*s, key);
        releaseKey(key);
        return 0;
    }
    return setKeyValue(*s, key, value) != nullptr ? 0 : -2;
}

int SectionStore::IniAppendKey(std::int16_t handle, std::string_view name,
                               std::string_view value) noexcept {
    IniSection* s = IniFindSection(handle);
    if (s == nullptr) {
        return -1;
    }
    if (s->lastKey != nullptr && !isSound(s->lastKey)) {
        return -2;
    }
    // An empty value read from a file is stored as no value.
    IniKey* created = makeKey(*s, name, value.empty() ? std::nullopt : std::optional(value));
    if (created == nullptr) {
        return -2;
    }
    if (!linkAtEnd(*s, created)) {
        IniKey::release(created);
        return -2;
    }
    return 0;
}

int SectionStore::IniSetValues(std::int16_t handle, std::string_view name,
                               const std::vector<std::string_view>& values) noexcept {
    IniSection* s = IniFindSection(handle);
    if (s == nullptr) {
        return -1;
    }
    if (!s->byName.build(s->keys)) {
        return -2;
    }
    IniKey* entry = s->byName.find(name).first;
    // The entry after `entry` along the name's run; nullptr past its last.
    const auto following = [&](IniKey* e) { return e == s->byName.find(name).last ? nullptr : nextNamed(e); };
    IniKey* last = nullptr;
    for (std::string_view value : values) {
        if (entry != nullptr && isSound(entry)) {
            entry = setKeyValue(*s, entry, value);
            if (entry == nullptr) {
                return -2;
            }
            last = entry;
            entry = following(entry);
            continue;
        }
        IniKey* created = makeKey(*s, name, value);
        if (created == nullptr) {
            return -2;
        }
        // The index is built: `last`, when there is one, is the name's last key.
        if (last != nullptr ? !linkAfter(*s, last, created) : !linkAtEnd(*s, created)) {
            IniKey::release(created);
            return -2;
        }
        last = created;
    }
    while (entry != nullptr && isSound(entry)) {
        IniKey* surplus = entry;
        entry = following(entry);
        unlinkKey(*s, surplus);
        releaseKey(surplus);
    }
    return 0;
}

int SectionStore::IniAddKey(std::int16_t handle, std::string_view name, std::string_view value) noexcept {
    IniSection* s = IniFindSection(handle);
    if (s == nullptr) {
        return -1;
    }
    if (s->lastKey != nullptr && !isSound(s->lastKey)) {
        return -2;
    }
    // The last key of the name is found through the index; without memory
    // for it nothing is added, as a set of a new name adds nothing then.
    if (!s->byName.build(s->keys)) {
        return -2;
    }
    IniKey* last = s->byName.find(name).last;
    if (last != nullptr && !isSound(last)) {
        return -2;
    }
    IniKey* created = makeKey(*s, name, value);
    if (created == nullptr) {
        return -2;
    }
    if (last != nullptr ? !linkAfter(*s, last, created) : !linkAtEnd(*s, created)) {
        IniKey::release(created);
        return -2;
    }
    return 0;
}

int SectionStore::IniFirstKey(std::int16_t handle, std::string& name, std::string& value) noexcept {
    name.clear();
    value.clear();
    IniSection* s = IniFindSection(handle);
    if (s == nullptr) {
        return 1;
    }
    s->cursor = s->keys;
    return IniNextKey(handle, name, value);
}

int SectionStore::IniNextKey(std::int16_t handle, std::string& name, std::string& value) noexcept {
    name.clear();
    value.clear();
    IniSection* s = IniFindSection(handle);
    if (s == nullptr || s->cursor == nullptr || !isSound(s->cursor)) {
        return 1;
    }
    try {
        // Both are empty here: an append is the copy's shortest path.
        const IniKey& key = *s->cursor;
        name.append(key.name().data(), key.name().size());
        value.append(key.value().data(), key.value().size());
    } catch (const std::bad_alloc&) {
        name.clear();
        value.clear();
        return -2;
    }
    s->cursor = s->cursor->next;
    return 0;
}

int SectionStore::IniGetValue(std::int16_t handle, std::string_view name, std::string& value) noexcept {
    value.clear();
    IniKey* key = IniFindKey(handle, name);
    if (key == nullptr) {
        return 1;
    }
    try {
        value.assign(key->value());
    } catch (const std::bad_alloc&) {
        value.clear();
        return -2;
    }
    return 0;
}

int SectionStore::IniGetBoolValue(std::int16_t handle, std::string_view name) const noexcept {
    IniKey* key = IniFindKey(handle, name);
    if (key == nullptr) {
        return -1;
    }
    std::string_view v = key->value();
    return (IniNamesEqual(v, "yes") || IniNamesEqual(v, "on")) ? 1 : 0;
}

bool SectionStore::reserveHandle(std::int16_t& handle) noexcept {
    if (!takeHandle(handle)) {
        return false;
    }
    openHandles.set(handle);
    return true;
}

void SectionStore::releaseHandle(std::int16_t handle) noexcept {
    if (handle > 0) {
        openHandles.reset(handle);
    }
}

void SectionStore::returnHandle(std::int16_t handle) noexcept {
    releaseHandle(handle);
    if (handle > 0 && iniNextHandle == static_cast<std::int16_t>(handle == 32767 ? 1 : handle + 1)) {
        iniNextHandle = handle;
    }
}

bool SectionStore::adoptSection(SectionStore& from, std::int16_t handle) noexcept {
    IniSection* before = nullptr;
    IniSection* s = from.iniSections;
    while (s != nullptr && isSound(s) && s->handle != handle) {
        before = s;
        s = s->next;
    }
    if (s == nullptr || !isSound(s)) {
        return false;
    }
    if (before == nullptr) {
        from.iniSections = s->next;
    } else {
        before->next = s->next;
    }
    if (from.iniLast == s) {
        from.iniLast = before;
    }
    from.openHandles.reset(handle);
    s->next = nullptr;
    IniSection* last = iniLast;
    if (last == nullptr || !isSound(last)) {
        // No end known, or a damaged one: the walk finds where to link.
        last = nullptr;
        for (IniSection* t = iniSections; t != nullptr && isSound(t); t = t->next) {
            last = t;
        }
    }
    if (last == nullptr) {
        iniSections = s;
    } else {
        last->next = s;
    }
    iniLast = s;
    openHandles.set(handle);
    return true;
}

bool SectionStore::lendSection(SectionStore& to, std::int16_t handle) noexcept {
    if (!to.adoptSection(*this, handle)) {
        return false;
    }
    openHandles.set(handle);
    return true;
}

const IniKey* SectionStore::lastKeyNamed(std::int16_t handle, std::string_view name) const noexcept {
    IniSection* s = IniFindSection(handle);
    return s != nullptr ? s->byName.find(name).last : nullptr;
}

bool SectionStore::indexSection(std::int16_t handle) const noexcept {
    IniSection* s = IniFindSection(handle);
    return s != nullptr && s->byName.build(s->keys);
}

int SectionStore::copySectionInto(SectionStore& into, std::int16_t handle) const noexcept {
    IniSection* s = IniFindSection(handle);
    if (s == nullptr) {
        return -1;
    }
    into.lendHandle(handle);
    IniSection* copy = into.IniNewSection(s->fileName, s->sectionName);
    if (copy == nullptr) {
        return -2;
    }
    copy->isNew = s->isNew;
    for (IniKey* k = s->keys; k != nullptr && isSound(k); k = k->next) {
        IniKey* key = makeKey(*copy, k->name(), k->hasValue() ? std::optional<std::string_view>(k->value()) : std::nullopt);
        if (key == nullptr || !linkAtEnd(*copy, key)) {
            IniKey::release(key);
            into.IniCloseSection(handle);
            return -2;
        }
        key->fileLine = k->fileLine;
    }
    return 0;
}

}  // namespace quillet
