// Read-only views of the section store's records, for checks that must see
// more than the operations show (a value that is none versus empty, the
// written flags, the order of the section list).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "store/section_store.h"

namespace quillet::test {

struct KeyState {
    std::string name;
    std::optional<std::string> value;
    int written = 0;
    bool operator==(const KeyState&) const = default;
};

// The sound keys of the section in list order; empty when it is not open.
inline std::vector<KeyState> keysOf(const SectionStore& store, std::int16_t handle) {
    std::vector<KeyState> keys;
    const IniSection* section = store.IniFindSection(handle);
    for (const IniKey* k = section ? section->keys : nullptr; k != nullptr && k->tag == INI_KEY_TAG;
         k = k->next) {
        keys.push_back({std::string(k->name()),
                        k->hasValue() ? std::optional<std::string>(k->value()) : std::nullopt, k->written() ? 1 : 0});
    }
    return keys;
}

// Handles of the section list in list order, up to a damaged record.
inline std::vector<int> openHandles(const SectionStore& store) {
    std::vector<int> handles;
    for (const IniSection* s = store.firstSection(); s != nullptr && s->tag == INI_SECTION_TAG;
         s = s->next) {
        handles.push_back(s->handle);
    }
    return handles;
}

inline std::ostream& operator<<(std::ostream& os, const KeyState& k) {
    return os << k.name << '=' << (k.value ? "'" + *k.value + "'" : std::string("(none)")) << " w"
              << k.written;
}

}  // namespace quillet::test
