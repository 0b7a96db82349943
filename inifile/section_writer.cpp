#include <new>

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
IniKey* takeKeyForLine(IniKey* first) noexcept {
    IniKey* key = first;
    while (key != nullptr && key->tag == INI_KEY_TAG && key->written != 0) {
        key = key->nextSameName;
    }
    if (key != nullptr) {
        return key;
    }
    key = first;
    while (key != nullptr && key->tag == INI_KEY_TAG &&
           (key->written != 0 || (key->prevSameName != nullptr && key->prevSameName->written == 0))) {
        key = key->next;
    }
    return key;
}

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
            IniKey* key = takeKeyForLine(store.IniFindKey(handle, name));
            if (key == nullptr || key->tag != INI_KEY_TAG) {
                continue;  // the key is no longer held: its line goes
            }
            writeKeyLine(out, *key);
            key->written = 1;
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
