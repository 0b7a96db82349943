#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "inifile/file_replace.h"
#include "inifile/merge_lines.h"

namespace quillet {

namespace {

std::string_view valueOf(const IniKey& key) noexcept {
    return key.value();
}

std::optional<std::string_view> valueOrNone(const IniKey& key) noexcept {
    return key.hasValue() ? std::optional<std::string_view>(key.value()) : std::nullopt;
}

struct NamesEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept { return IniNamesEqual(a, b); }
};
template <typename T>
using ByName = std::unordered_map<std::string_view, T, NameFoldHash, NamesEqual>;

// One line of the section as it stands in the file, kept until the
// section's end is known (new keys go after the last line of their name,
// or after the section's last line that is not blank).
struct SectionLine {
    // The line's text without its line end: a view into the text of every
    // line of the section, which the merge keeps in one piece of memory.
    std::string_view body;
    std::size_t bodyAt = 0;
    LineEnd end = LineEnd::None;
    std::uint64_t offset = 0;
    LineKind kind = LineKind::Other;
    std::size_t nameStart = 0;
    std::size_t nameSize = 0;
    std::size_t valueStart = 0;
    std::size_t valueSize = 0;
    IniKey* key = nullptr;  // the entry written to this key line; none: the line goes

    [[nodiscard]] std::string_view name() const noexcept {
        return std::string_view(body).substr(nameStart, nameSize);
    }
    [[nodiscard]] std::string_view value() const noexcept {
        return std::string_view(body).substr(valueStart, valueSize);
    }
};

SectionLine keep(const Line& line, const LineShape& shape, std::string& text) {
    SectionLine kept;
    kept.bodyAt = text.size();
    text.append(line.body);
    kept.body = line.body;  // its size; the view is set once the text stops growing
    kept.end = line.end;
    kept.offset = line.offset;
    kept.kind = shape.kind;
    if (shape.kind == LineKind::Key) {
        kept.nameStart = static_cast<std::size_t>(shape.name.data() - line.body.data());
        kept.nameSize = shape.name.size();
        kept.valueStart = static_cast<std::size_t>(shape.value.data() - line.body.data());
        kept.valueSize = shape.value.size();
        if (shape.value.empty()) {
            kept.valueStart = shape.valueStart;
        }
    }
    return kept;
}

// Which entry each key line of the section gets. An entry loaded from this
// file stays tied to the line it came from, so that deleting one entry of
// a repeated name drops only its own line. When the lines no longer match
// the entries' places (the section is saved into another file, or the file
// changed since the section was read), the n-th line of a name gets the
// n-th entry of that name. Entries that get no line are the ones to add.
void assignLines(std::vector<SectionLine>& lines, const std::vector<IniKey*>& entries) {
    std::vector<SectionLine*> keyLines;
    for (SectionLine& line : lines) {
        if (line.kind == LineKind::Key) {
            keyLines.push_back(&line);
        }
    }
    bool tied = true;
    for (IniKey* entry : entries) {
        if (entry->fileLine == 0) {
            continue;
        }
        if (entry->fileLine > keyLines.size()) {
            tied = false;
            break;
        }
        SectionLine& line = *keyLines[entry->fileLine - 1];
        if (line.key != nullptr || !IniNamesEqual(line.name(), entry->name())) {
            tied = false;
            break;
        }
        line.key = entry;
    }
    if (tied) {
        // Entries that did not come from the file (set since the read) take
        // the lines of their name that no entry is tied to, after the name's
        // last tied line, in order: a line that another writer added, or one
        // whose entry was deleted and set again, keeps its place and layout.
        ByName<std::pair<std::vector<IniKey*>, std::size_t>> fresh;
        for (IniKey* entry : entries) {
            if (entry->fileLine == 0) {
                fresh[entry->name()].first.push_back(entry);
            }
        }
        if (fresh.empty()) {
            return;
        }
        ByName<std::size_t> lastTied;
        for (std::size_t i = 0; i < keyLines.size(); ++i) {
            if (keyLines[i]->key != nullptr) {
                lastTied[keyLines[i]->name()] = i + 1;
            }
        }
        for (std::size_t i = 0; i < keyLines.size(); ++i) {
            SectionLine& line = *keyLines[i];
            if (line.key != nullptr) {
                continue;
            }
            auto found = fresh.find(line.name());
            if (found == fresh.end() || found->second.second >= found->second.first.size()) {
                continue;
            }
            auto last = lastTied.find(line.name());
            if (last == lastTied.end() || i + 1 > last->second) {
                line.key = found->second.first[found->second.second++];
            }
        }
        return;
    }
    ByName<std::pair<std::vector<IniKey*>, std::size_t>> ofName;
    for (IniKey* entry : entries) {
        ofName[entry->name()].first.push_back(entry);
    }
    for (SectionLine* line : keyLines) {
        line->key = nullptr;
        auto found = ofName.find(line->name());
        if (found != ofName.end() && found->second.second < found->second.first.size()) {
            line->key = found->second.first[found->second.second++];
        }
    }
}

// A key line whose entry still holds the line's value is copied as it
// stands; one whose value changed keeps its text up to the value; one
// without an entry goes.
void writeSectionLine(TextWriter& out, const SectionLine& line) {
    if (line.kind != LineKind::Key) {
        out.copy(line.offset, line.body.data(), line.body.size());
        const std::string_view end = lineEndText(line.end);
        out.copy(line.offset + line.body.size(), end.data(), end.size());
        return;
    }
    if (line.key == nullptr) {
        return;
    }
    const std::string_view end = lineEndText(line.end);
    if (valueOf(*line.key) == line.value()) {
        out.copy(line.offset, line.body.data(), line.body.size());
        out.copy(line.offset + line.body.size(), end.data(), end.size());
        return;
    }
    // A written line ends like the file's first line; a last line without
    // a line end stays without one.
    writeChangedKeyLine(out, line.body, line.end, line.valueStart, valueOf(*line.key));
}

// The section's own lines, from after its header up to the next header
// (left in `line`, with `nextHeader` true) or the end of the input.
ProduceStatus mergeSectionLines(IniSection& section, LineReader& reader, TextWriter& out, Line& line,
                                bool& nextHeader, std::vector<IniKey*>& placed) {
    std::vector<SectionLine> lines;
    std::string text;  // the text of every line, one after the other
    nextHeader = false;
    while (reader.next(line)) {
        const LineShape shape = shapeOf(line, false);
        if (shape.kind == LineKind::Header) {
            nextHeader = true;
            break;
        }
        lines.push_back(keep(line, shape, text));
    }
    for (SectionLine& kept : lines) {
        kept.body = std::string_view(text).substr(kept.bodyAt, kept.body.size());
    }
    out.setLineEnd(reader.firstLineEnd());

    std::vector<IniKey*> entries;
    IniKey* key = section.keys;
    for (; key != nullptr && key->tag == INI_KEY_TAG; key = key->next) {
        entries.push_back(key);
    }
    if (key != nullptr) {
        return ProduceStatus::DamagedKeys;
    }
    assignLines(lines, entries);

    // Where each entry without a line goes: after the last line of its
    // name, or else after the section's last line that is not blank (before
    // the blank lines that end the section).
    for (const SectionLine& kept : lines) {
        if (kept.key != nullptr) {
            kept.key->setWritten(true);
        }
    }
    const bool adds = std::any_of(entries.begin(), entries.end(), [](const IniKey* e) { return !e->written(); });
    std::size_t endOfKeys = 0;
    ByName<std::size_t> lastOfName;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::Blank) {
            endOfKeys = i + 1;
        }
        if (adds && lines[i].kind == LineKind::Key) {
            lastOfName[lines[i].name()] = i + 1;
        }
    }
    // (place, list order): entries of one place go in list order.
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, IniKey*>> added;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        IniKey* entry = entries[i];
        if (!entry->written()) {
            auto last = lastOfName.find(entry->name());
            added.push_back({{last != lastOfName.end() ? last->second : endOfKeys, i}, entry});
        }
        entry->setWritten(false);
    }
    std::sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    auto next = added.begin();
    for (std::size_t slot = 0; slot <= lines.size(); ++slot) {
        for (; next != added.end() && next->first.first == slot; ++next) {
            writeAddedKeyLine(out, next->second->name(), valueOrNone(*next->second));
            placed.push_back(next->second);
        }
        if (slot < lines.size()) {
            writeSectionLine(out, lines[slot]);
            if (lines[slot].key != nullptr) {
                placed.push_back(lines[slot].key);
            }
        }
    }
    return ProduceStatus::Ok;
}

// A section that the file lacks goes at its end: after one empty line,
// unless the file is empty or already ends with one.
ProduceStatus appendSection(IniSection& section, TextWriter& out, std::vector<IniKey*>& placed) {
    writeNewHeader(out, section.sectionName);
    IniKey* key = section.keys;
    for (; key != nullptr && key->tag == INI_KEY_TAG; key = key->next) {
        writeKeyLine(out, key->name(), valueOrNone(*key));
        placed.push_back(key);
    }
    return key != nullptr ? ProduceStatus::DamagedKeys : ProduceStatus::Ok;
}

// The merge itself: the file up to the section's header line is copied,
// then the section's lines are merged, then the rest is copied. `placed`:
// the entries in the order of the key lines written.
ProduceStatus mergeInto(IniSection& section, InputFile* input, TextWriter& out, std::vector<IniKey*>& placed) {
    if (input == nullptr) {
        return appendSection(section, out, placed) == ProduceStatus::Ok
                   ? (out.flush() ? ProduceStatus::Ok : ProduceStatus::WriteFailed)
                   : ProduceStatus::DamagedKeys;
    }
    LineReader& reader = input->lines();
    Line line;
    bool inSection = false;
    while (reader.skipToHeader(&out) && reader.next(line)) {
        out.copyLine(line);
        if (keepsItsName(line) && headerNamed(shapeOf(line, reader.lastWasFirstLine()), section.sectionName)) {
            inSection = true;
            break;
        }
    }
    ProduceStatus status = ProduceStatus::Ok;
    if (inSection) {
        bool nextHeader = false;
        status = mergeSectionLines(section, reader, out, line, nextHeader, placed);
        if (status == ProduceStatus::Ok && nextHeader) {
            out.copyLine(line);
            reader.copyRest(out);
        }
    } else {
        out.setLineEnd(reader.firstLineEnd());
        status = appendSection(section, out, placed);
    }
    if (status != ProduceStatus::Ok) {
        return status;
    }
    if (reader.failed()) {
        return ProduceStatus::ReadFailed;
    }
    out.inputEnded(reader.consumed(), reader.endedAtCtrlZ());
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
    std::vector<IniKey*> placed;
    const int result = IniReplaceFile(fileName, held, why, true, [&](InputFile* input, TextWriter& out) {
        placed.clear();
        return mergeInto(*section, input, out, placed);
    });
    // Saved into its own file, each entry is tied from now on to the line
    // it was written to.
    if (result == 0 && fileName == section->fileName) {
        std::uint32_t line = 0;
        for (IniKey* key : placed) {
            key->fileLine = ++line;
        }
    }
    // A merge that stopped halfway may have left keys marked; left so, the
    // next merge would take them for placed.
    for (IniKey* key = section->keys; key != nullptr && key->tag == INI_KEY_TAG; key = key->next) {
        key->setWritten(false);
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
