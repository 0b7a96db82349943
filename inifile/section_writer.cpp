#include <new>
#include <set>
#include <unordered_map>
#include <vector>

#include "inifile/file_replace.h"

namespace quillet {

namespace {

// A key line must read back as a key line of the same key: a name that
// begins with '[' or ';' would make the line a header or a comment, so it
// gets one blank in front, which the reader trims again.
void writeKeyLine(TextWriter& out, const IniKey& key) {
    if (!key.name.empty() && (key.name.front() == '[' || key.name.front() == ';')) {
        out.text(" ");
    }
    out.text(key.name);
    out.text(" = ");
    if (key.value) {
        out.text(*key.value);
    }
    out.text("\n");
}

// The merge writes into the header line that the reader finds, unless the
// save would change the name that line gives: a line with neither ']' nor a
// line end is named by all of its text, and the line end it must get before
// anything can follow it would become part of its name. The section is then
// appended as a header of its own. A NUL byte ends the judged text, so a
// line with one keeps its name whatever follows the NUL.
bool keepsItsName(std::string_view line, std::string_view judged) noexcept {
    return judged.find(']') != std::string_view::npos || line.back() == '\n' ||
           line.find('\0') != std::string_view::npos;
}

// The key whose line replaces a key line of the file, given the first key
// of the line's name: that key, or else the next entry of the same name
// that is not yet written. When every entry of the name is written, the
// line goes to the next key in list order that is not yet written, whatever
// its name, but only to one whose earlier entries of the same name are all
// written. Entries of one name are thus written in their list order, which
// is the order that a later read loads them in (a lookup finds the first),
// and a second save of the merged file writes every line as it stands.
// nullptr (or a damaged key) when the line has no key to take.
//
// Walked afresh for every line, both searches cost the number of keys
// passed, which for a section of one name repeated on N lines is N² in all.
// So the taker remembers, for each name, where its first entry not yet
// written is (entries of a name are written in their order, so that place
// only moves on), and keeps the keys that the second search can take (the
// first entry not yet written of each name) in list order, built when a
// line first needs it.
class KeyTaker {
public:
    explicit KeyTaker(IniSection& section) : section_(section) {}

    IniKey* take(IniKey* first) {
        IniKey* key = first;
        if (key != nullptr && key->tag == INI_KEY_TAG && key->written != 0) {
            auto known = nextOfName_.find(first);
            if (known != nextOfName_.end()) {
                key = known->second;
            }
            while (key != nullptr && key->tag == INI_KEY_TAG && key->written != 0) {
                key = key->nextSameName;
            }
            nextOfName_[first] = key;
        }
        if (key != nullptr) {
            return key;
        }
        if (first == nullptr) {
            return nullptr;
        }
        buildOrder();
        auto at = position_.find(first);
        if (at == position_.end()) {
            return slowNextKey(first);
        }
        auto candidate = takeable_.lower_bound(at->second);
        return candidate != takeable_.end() ? order_[*candidate] : damaged_;
    }

    void markWritten(IniKey& key) {
        key.written = 1;
        if (!built_) {
            return;
        }
        auto at = position_.find(&key);
        if (at != position_.end()) {
            takeable_.erase(at->second);
        }
        IniKey* next = key.nextSameName;
        if (next != nullptr && next->written == 0) {
            auto nextAt = position_.find(next);
            if (nextAt != position_.end()) {
                takeable_.insert(nextAt->second);
            }
        }
    }

private:
    static bool takeable(const IniKey& key) noexcept {
        return key.written == 0 && (key.prevSameName == nullptr || key.prevSameName->written != 0);
    }

    void buildOrder() {
        if (built_) {
            return;
        }
        built_ = true;
        IniKey* key = section_.keys;
        for (; key != nullptr && key->tag == INI_KEY_TAG; key = key->next) {
            position_.emplace(key, order_.size());
            if (takeable(*key)) {
                takeable_.insert(order_.size());
            }
            order_.push_back(key);
        }
        damaged_ = key;  // where a walk along the list would stop, if not at its end
    }

    // The walk itself, for a key that the order does not hold.
    static IniKey* slowNextKey(IniKey* first) noexcept {
        IniKey* key = first;
        while (key != nullptr && key->tag == INI_KEY_TAG && !takeable(*key)) {
            key = key->next;
        }
        return key;
    }

    IniSection& section_;
    std::unordered_map<IniKey*, IniKey*> nextOfName_;
    bool built_ = false;
    std::vector<IniKey*> order_;
    std::unordered_map<const IniKey*, std::size_t> position_;
    std::set<std::size_t> takeable_;
    IniKey* damaged_ = nullptr;
};

// The merge itself, steps from "copy up to the section" to "copy the rest".
ProduceStatus mergeInto(SectionStore& store, IniSection& section, InputFile* input, TextWriter& out) {
    const std::int16_t handle = section.handle;
    std::string_view line;
    bool inSection = false;
    if (input != nullptr) {
        LineReader& lines = input->lines();
        while (lines.skipToHeader(&out) && lines.next(line)) {
            out.text(line);
            std::string_view text = judgedText(line, lines.lastWasFirstLine());
            if (IniNamesEqual(headerName(text), section.sectionName) && keepsItsName(line, text)) {
                inSection = true;
                break;
            }
        }
    }
    if (!inSection) {
        out.text("\n[");
        out.text(section.sectionName);
        out.text("]\n\n");
    }

    std::size_t heldBlank = 0;
    bool nextHeaderHeld = false;
    if (inSection) {
        KeyTaker taker(section);
        LineReader& lines = input->lines();
        while (lines.next(line)) {
            if (line.front() == '[') {
                nextHeaderHeld = true;
                break;
            }
            if (line == "\n") {
                ++heldBlank;
                continue;
            }
            for (; heldBlank > 0; --heldBlank) {
                out.text("\n");
            }
            std::string_view text = judgedText(line, false);
            if (!text.empty() && text.back() == '\n') {
                text.remove_suffix(1);
            }
            std::string_view name;
            std::string_view value;
            if ((!text.empty() && text.front() == ';') || !IniSplitKeyLine(text, name, value)) {
                out.text(line);
                continue;
            }
            IniKey* key = taker.take(store.IniFindKey(handle, name));
            if (key == nullptr || key->tag != INI_KEY_TAG) {
                continue;  // the key is no longer held: its line goes
            }
            writeKeyLine(out, *key);
            taker.markWritten(*key);
        }
    }

    bool appended = false;
    IniKey* key = section.keys;
    for (; key != nullptr && key->tag == INI_KEY_TAG; key = key->next) {
        if (key->written == 0) {
            if (!appended && !out.atLineStart()) {
                out.text("\n");  // the section's last line had no line end
            }
            appended = true;
            writeKeyLine(out, *key);
        }
        key->written = 0;
    }
    if (key != nullptr) {
        return ProduceStatus::DamagedKeys;
    }
    for (; heldBlank > 0; --heldBlank) {
        out.text("\n");
    }
    if (nextHeaderHeld) {
        out.text(line);
        input->lines().copyRest(out);
    }
    if (input != nullptr && input->lines().failed()) {
        return ProduceStatus::ReadFailed;
    }
    return out.flush() ? ProduceStatus::Ok : ProduceStatus::WriteFailed;
}

}  // namespace

int IniWriteSection(SectionStore& store, std::int16_t handle, std::string_view fileName,
                    const WriteLock* held, FileError* why) {
    IniSection* section = store.IniFindSection(handle);
    if (section == nullptr) {
        if (why != nullptr) {
            *why = FileError{FileFailure::NoSuchSection, 0};
        }
        return -1;
    }
    const int result = IniReplaceFile(fileName, held, why, true, [&](InputFile* input, TextWriter& out) {
        return mergeInto(store, *section, input, out);
    });
    if (result != 0) {
        // The merge may have stopped halfway through the section, with some
        // keys marked written; left so, the next merge would skip them.
        for (IniKey* key = section->keys; key != nullptr && key->tag == INI_KEY_TAG; key = key->next) {
            key->written = 0;
        }
    }
    return result;
}

int IniSaveSection(SectionStore& store, std::int16_t handle, const WriteLock* held, FileError* why) {
    IniSection* section = store.IniFindSection(handle);
    if (section == nullptr) {
        if (why != nullptr) {
            *why = FileError{FileFailure::NoSuchSection, 0};
        }
        return -1;
    }
    // The merge may not keep a reference into the section across its own
    // lookups; the name is copied first. Running out of memory here is a
    // failed save like any other: the callers close one-call sections after
    // the save and must get there.
    try {
        std::string fileName = section->fileName;
        return IniWriteSection(store, handle, fileName, held, why);
    } catch (const std::bad_alloc&) {
        if (why != nullptr) {
            *why = FileError{FileFailure::OutOfMemory, 0};
        }
        return -1;
    }
}

}  // namespace quillet
