#include "store/section_store.h"

#include <new>

namespace quillet {

namespace {

constexpr char foldAscii(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSound(const IniSection* s) noexcept { return s->tag == INI_SECTION_TAG; }
bool isSound(const IniKey* k) noexcept { return k->tag == INI_KEY_TAG; }

void releaseKey(IniKey* key) noexcept {
    key->tag = 0;
    delete key;
}

}  // namespace

bool IniNamesEqual(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::size_t NameFoldHash::operator()(std::string_view s) const noexcept {
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : s) {
        h ^= static_cast<unsigned char>(foldAscii(c));
        h *= 1099511628211ULL;
    }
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

bool SectionStore::takeHandle(std::int16_t& handle) noexcept {
    // Numbers run 1 to 32767 and then start again at 1, skipping numbers
    // that are still open, so a long-running process never runs out while
    // some number is free.
    std::int16_t candidate = iniNextHandle;
    for (int tries = 0; tries < 32767; ++tries) {
        if (candidate <= 0) {
            candidate = 1;
        }
        if (!openHandles.test(static_cast<std::size_t>(candidate))) {
            handle = candidate;
            iniNextHandle = static_cast<std::int16_t>(candidate == 32767 ? 1 : candidate + 1);
            return true;
        }
        candidate = static_cast<std::int16_t>(candidate == 32767 ? 1 : candidate + 1);
    }
    return false;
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

    IniSection* last = nullptr;
    for (IniSection* s = iniSections; s != nullptr; s = s->next) {
        if (!isSound(s)) {
            delete created;
            return nullptr;
        }
        last = s;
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
    created->handle = handle;
    openHandles.set(static_cast<std::size_t>(handle));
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
    IniKey* k = s->keys;
    while (k != nullptr && isSound(k)) {
        IniKey* following = k->next;
        releaseKey(k);
        k = following;
    }
    if (before == nullptr) {
        iniSections = s->next;
    } else {
        before->next = s->next;
    }
    if (s->handle > 0) {
        openHandles.reset(static_cast<std::size_t>(s->handle));
    }
    s->tag = 0;
    delete s;
}

IniKey* SectionStore::IniFindKey(std::int16_t handle, std::string_view name) const noexcept {
    IniSection* s = IniFindSection(handle);
    if (s == nullptr || s->keys == nullptr) {
        return nullptr;
    }
    auto it = s->byName.find(name);
    if (it == s->byName.end() || it->second.first == nullptr || !isSound(it->second.first)) {
        return nullptr;
    }
    return it->second.first;
}

void SectionStore::unlinkKey(IniSection& section, IniKey* key) noexcept {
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
    auto it = section.byName.find(key->name);
    if (it != section.byName.end()) {
        IniSection::NameRun& run = it->second;
        if (key->prevSameName == nullptr) {
            run.first = key->nextSameName;
        } else {
            key->prevSameName->nextSameName = key->nextSameName;
        }
        if (key->nextSameName == nullptr) {
            run.last = key->prevSameName;
        } else {
            key->nextSameName->prevSameName = key->prevSameName;
        }
        if (run.first == nullptr) {
            section.byName.erase(it);
        }
    }
    if (section.cursor == key) {
        section.cursor = key->next;
    }
}

namespace {

// Makes a complete key, linked nowhere yet; nullptr when memory ran out.
IniKey* makeKey(std::string_view name, std::optional<std::string_view> value) noexcept {
    IniKey* key = nullptr;
    try {
        key = new IniKey;
        key->name.assign(name);
        if (value) {
            key->value.emplace(*value);
        }
    } catch (const std::bad_alloc&) {
        delete key;
        return nullptr;
    }
    return key;
}

// Links a complete key at the end of the section; false when memory for the
// name index ran out (the key is then not linked).
bool linkAtEnd(IniSection& s, IniKey* key) noexcept {
    IniSection::NameRun* run = nullptr;
    try {
        run = &s.byName.try_emplace(key->name).first->second;
    } catch (const std::bad_alloc&) {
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
    key->prevSameName = run->last;
    key->nextSameName = nullptr;
    if (run->last == nullptr) {
        run->first = key;
    } else {
        run->last->nextSameName = key;
    }
    run->last = key;
    key->written = 0;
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
    auto it = s->byName.find(name);
    if (it != s->byName.end()) {
        key = it->second.first;
        if (key == nullptr || !isSound(key)) {
            return 0;
        }
    }
    if (key == nullptr) {
        if (!value) {
            return 0;
        }
        if (s->lastKey != nullptr && !isSound(s->lastKey)) {
            return 0;
        }
        IniKey* created = makeKey(name, value);
        if (created == nullptr) {
            return -2;
        }
        if (!linkAtEnd(*s, created)) {
            delete created;
            return -2;
        }
        return 0;
    }
    if (!value) {
        unlinkKey(*s, key);
        releaseKey(key);
        return 0;
    }
    try {
        if (key->value) {
            key->value->assign(*value);
        } else {
            key->value.emplace(*value);
        }
    } catch (const std::bad_alloc&) {
        key->value.reset();
        return -2;
    }
    return 0;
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
    IniKey* created = makeKey(name, value.empty() ? std::nullopt : std::optional(value));
    if (created == nullptr) {
        return -2;
    }
    if (!linkAtEnd(*s, created)) {
        delete created;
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
        name.assign(s->cursor->name);
        if (s->cursor->value) {
            value.assign(*s->cursor->value);
        }
    } catch (const std::bad_alloc&) {
        name.clear();
        value.clear();
        return 1;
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
    if (key->value) {
        try {
            value.assign(*key->value);
        } catch (const std::bad_alloc&) {
            value.clear();
        }
    }
    return 0;
}

int SectionStore::IniGetBoolValue(std::int16_t handle, std::string_view name) const noexcept {
    IniKey* key = IniFindKey(handle, name);
    if (key == nullptr) {
        return -1;
    }
    std::string_view v = key->value ? std::string_view(*key->value) : std::string_view();
    return (IniNamesEqual(v, "yes") || IniNamesEqual(v, "on")) ? 1 : 0;
}

}  // namespace quillet
