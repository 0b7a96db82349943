// Fuzz target: opening a section of arbitrary bytes (or creating it), a
// list of key operations on it, and merging it back into the file.
//
// Input: byte 0: its low 7 bits set the sizes of reads and blocks
// (configureReads), its high bit says that the file does not exist. Then tokens, each
// ended by a NUL byte: the section name, then operations until an empty
// token; the file's bytes follow. Operations:
//   's' name, then the value as the next token: set (replace, or add);
//   'd' name: delete;
//   'f' bytes: before the save, the file holds these bytes instead (it
//     changed since the read; the last such token counts);
//   any other first byte: no operation.
//
// Properties:
//   - the store's keys after the operations are those of a plain model of
//     set, replace and delete (first key of a name, ASCII case ignored),
//     each loaded key still tied to the key line it came from;
//   - the save succeeds, leaves no descriptor open and no temporary file,
//     and leaves every key's `written` flag at 0;
//   - the saved bytes are exactly those of the model of the merge below
//     (mergeModel): every line the save copies keeps its bytes and its line
//     end, a key line keeps its bytes while its entry holds its value, and
//     new lines end like the file's first line;
//   - a save that gives the file's own bytes writes nothing: no temporary
//     file, no write, no flush, no rename; in particular an untouched save
//     of a section that a file without a Ctrl-Z has;
//   - a value change of one existing entry (any of its name's entries)
//     changes exactly that entry's line: the bytes before and after it stay;
//   - wherever the format can hold the section's names and values (see
//     canHold below), the saved file read back gives the same keys: for
//     each name, the same entries with the same values in the same order;
//     the section's other lines stay, in their order, and its blank lines
//     keep their number; a second save writes nothing;
//   - for any file, a save without operations of a section the file has
//     reads back with the same sections, in the same order, each with the
//     same keys;
//   - a file changed between the read and the save (see 'f' above) is
//     merged into by the same model: the entries stay tied to their key
//     lines while those lines still hold keys of their names, otherwise the
//     n-th key line of a name takes the n-th entry of that name.
//   - removing the section (IniDelSection) from the same file succeeds and
//     leaves exactly the lines outside every header of that name and its
//     lines, each with its bytes (a byte-order mark stays); the reader
//     finds the section no more; a file without the section is not
//     touched (nothing written), and a missing file is not created.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inifile/ini_file.h"
#include "fuzz_support.h"
#include "text_oracle.h"

using namespace quillet;
using namespace quillet::fuzz;
using quillet::test::FsOp;

namespace {

constexpr std::string_view kPath = "/mem/app.ini";

struct Operation {
    bool remove = false;
    std::string name;
    std::string value;
};

struct Input {
    unsigned char reads = 0;
    bool fileExists = true;
    std::string section;
    std::vector<Operation> operations;
    std::string file;
    std::optional<std::string> fileAtSave;  // the file changed after the read
};

Input parse(std::string_view bytes) {
    Input in;
    in.reads = static_cast<unsigned char>(bytes[0]) & 0x7F;
    in.fileExists = (static_cast<unsigned char>(bytes[0]) & 0x80) == 0;
    bytes.remove_prefix(1);
    auto token = [&bytes]() -> std::optional<std::string> {
        if (bytes.empty()) {
            return std::nullopt;
        }
        std::size_t nul = bytes.find('\0');
        std::string t(bytes.substr(0, nul));
        bytes.remove_prefix(nul == std::string_view::npos ? bytes.size() : nul + 1);
        return t;
    };
    in.section = token().value_or("");
    while (std::optional<std::string> t = token()) {
        if (t->empty()) {
            break;
        }
        if ((*t)[0] == 's') {
            in.operations.push_back({false, t->substr(1), token().value_or("")});
        } else if ((*t)[0] == 'd') {
            in.operations.push_back({true, t->substr(1), {}});
        } else if ((*t)[0] == 'f') {
            in.fileAtSave = t->substr(1);
        }
    }
    in.file = std::string(bytes);
    return in;
}

// A key as the model holds it: name, value (none: no value) and the key
// line of the section it was loaded from (1 for the first; 0: not loaded).
struct ModelKey {
    std::string name;
    std::optional<std::string> value;
    std::uint32_t line = 0;
    bool operator==(const ModelKey& other) const {
        return name == other.name && value == other.value && line == other.line;
    }
};
using ModelKeys = std::vector<ModelKey>;

void applyToModel(ModelKeys& keys, const Operation& op) {
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (oracle::sameName(it->name, op.name)) {
            if (op.remove) {
                keys.erase(it);
            } else {
                it->value = op.value;
            }
            return;
        }
    }
    if (!op.remove) {
        keys.push_back({op.name, op.value, 0});
    }
}

ModelKeys storeKeys(const SectionStore& store, std::int16_t handle) {
    ModelKeys keys;
    IniSection* s = store.IniFindSection(handle);
    check(s != nullptr, "the section is gone");
    for (IniKey* k = s->keys; k != nullptr; k = k->next) {
        check(k->tag == INI_KEY_TAG, "a key without its tag");
        keys.push_back({std::string(k->name()), k->hasValue() ? std::optional<std::string>(k->value()) : std::nullopt, k->fileLine});
    }
    return keys;
}

bool hasBlankEnd(std::string_view s) {
    return !s.empty() && (oracle::isBlank(s.front()) || oracle::isBlank(s.back()));
}

// What the format cannot hold, so that a saved key does not read back as it
// was set (this is how the format is defined, not a fault of the merge):
//   - blanks at either end of a name or a value: the reader trims them;
//   - a LF in a name or a value: the key line is cut in two lines (this also
//     covers a CR at the end of a value, which is a blank);
//   - '=' in a name: the reader splits at the first '=';
//   - a Ctrl-Z byte anywhere: it ends the file for every later reading;
//   - NUL bytes cannot occur: names and values are NUL-terminated texts (and
//     this input format has no way to put one into them);
// and for the section name: a ']' or a LF (the header line names something
// else), or a Ctrl-Z. A CR inside a name or a value, a '=' inside a value,
// an empty name or value, a ']' in a key name and a key name that begins
// with '[' or ';' (written with a blank in front) are held.
bool canHold(std::string_view section, const ModelKeys& keys) {
    auto has = [](std::string_view s, char c) { return s.find(c) != std::string_view::npos; };
    if (has(section, ']') || has(section, '\n') || has(section, oracle::kCtrlZ)) {
        return false;
    }
    for (const ModelKey& key : keys) {
        const std::string_view name = key.name;
        std::string_view v = key.value ? std::string_view(*key.value) : std::string_view();
        if (hasBlankEnd(name) || hasBlankEnd(v) || has(name, '\n') || has(v, '\n') ||
            has(name, '=') || has(name, oracle::kCtrlZ) || has(v, oracle::kCtrlZ)) {
            return false;
        }
    }
    return true;
}

// New text as the merge writes it: each LF as the line end of the file's
// first line (LF when the file has no line end at all).
std::string withLineEnds(std::string_view text, std::string_view eol) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += eol;
        } else {
            out += c;
        }
    }
    return out;
}

std::string lineEndOf(const std::vector<oracle::Line>& lines) {
    return lines.empty() || lines[0].end.empty() ? std::string("\n") : lines[0].end;
}

// A new key line: `name = value`, with one blank in front of a name that
// begins with '[' or ';' (it would read as a header or a comment).
std::string newKeyLine(const ModelKey& key, std::string_view eol) {
    const bool shielded = !key.name.empty() && (key.name[0] == '[' || key.name[0] == ';');
    return withLineEnds((shielded ? " " : "") + key.name + " = " + key.value.value_or("") + "\n", eol);
}

// The header line that the merge writes into: the first that names the
// section, unless it is a last line with neither ']' nor a NUL byte nor a
// line end (the line end that the save gives it would change its name).
std::size_t mergeHeader(const std::vector<oracle::Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const oracle::Line& line = lines[i];
        if (!oracle::isHeader(line) || !oracle::sameName(oracle::headerName(line), section)) {
            continue;
        }
        if (line.judged.find(']') != std::string::npos || line.bytes.back() == '\n' ||
            line.bytes.find('\0') != std::string::npos) {
            return i;
        }
    }
    return lines.size();
}

// The bytes a save of `keys` into `file` gives, from the rules of the merge:
//   - the file is read up to its first Ctrl-Z; what follows it is gone;
//   - every line the save copies keeps its bytes, its line end included;
//     new text ends its lines like the file's first line;
//   - without a header to merge into, the section goes at the end: a last
//     line without a line end gets one, then one empty line unless the
//     file is empty (or only a byte-order mark) or already ends with an
//     empty line, then the header and a `name = value` line per key;
//   - in the section, each key entry is tied to the key line it was loaded
//     from, when every such line still holds a key of the entry's name (and
//     entries set since the read take the lines of their name that no entry
//     is tied to, after the name's last tied line);
//     otherwise the n-th key line of a name takes the n-th entry of that
//     name. A key line without an entry goes; one whose entry holds its
//     value stays as it is; one whose entry holds another value keeps its
//     bytes up to the value, then the new value and the line end of new
//     lines (none on a last line without one);
//   - entries without a line go after the last key line of their name, or
//     else after the section's last line that is not empty, in list order;
//     a line before them without a line end first gets one.
std::string mergeModel(const std::optional<std::string>& file, std::string_view section, const ModelKeys& keys) {
    const std::string text = file ? std::string(oracle::readPart(*file)) : std::string();
    const std::vector<oracle::Line> lines = oracle::linesOf(text);
    const std::string eol = lineEndOf(lines);
    const std::size_t header = mergeHeader(lines, section);
    std::string out;
    if (header == lines.size()) {
        out = text;
        if (!out.empty() && out != oracle::kBom) {
            if (out.back() != '\n') {
                out += eol;
            }
            if (!oracle::linesOf(out).back().body.empty()) {
                out += eol;
            }
        }
        out += withLineEnds("[" + std::string(section) + "]\n", eol);
        for (const ModelKey& key : keys) {
            out += newKeyLine(key, eol);
        }
        return out;
    }
    for (std::size_t i = 0; i <= header; ++i) {
        out += lines[i].raw;
    }
    std::size_t next = header + 1;
    while (next < lines.size() && !oracle::isHeader(lines[next])) {
        ++next;
    }
    struct Own {
        std::optional<oracle::KeyLine> key;
        int entry = -1;
    };
    std::vector<Own> own;
    std::vector<std::size_t> keyLines;  // index into `own` of each key line
    for (std::size_t i = header + 1; i < next; ++i) {
        own.push_back({oracle::keyLineOf(lines[i]), -1});
        if (own.back().key) {
            keyLines.push_back(own.size() - 1);
        }
    }
    bool tied = true;
    for (std::size_t e = 0; e < keys.size() && tied; ++e) {
        if (keys[e].line == 0) {
            continue;
        }
        tied = keys[e].line <= keyLines.size() && own[keyLines[keys[e].line - 1]].entry < 0 &&
               oracle::sameName(own[keyLines[keys[e].line - 1]].key->name, keys[e].name);
        if (tied) {
            own[keyLines[keys[e].line - 1]].entry = static_cast<int>(e);
        }
    }
    if (tied) {
        // Entries set since the read take the lines of their name that no
        // entry is tied to, after that name's last tied line, in order.
        std::map<std::string, std::size_t> lastTied;  // per folded name: 1 + its last tied key line
        for (std::size_t i = 0; i < keyLines.size(); ++i) {
            if (own[keyLines[i]].entry >= 0) {
                lastTied[oracle::foldAll(own[keyLines[i]].key->name)] = i + 1;
            }
        }
        std::vector<bool> given(keys.size(), false);
        for (std::size_t i = 0; i < keyLines.size(); ++i) {
            Own& o = own[keyLines[i]];
            const std::string name = oracle::foldAll(o.key->name);
            if (o.entry >= 0 || (lastTied.count(name) != 0 && i + 1 <= lastTied[name])) {
                continue;
            }
            for (std::size_t e = 0; e < keys.size(); ++e) {
                if (keys[e].line == 0 && !given[e] && oracle::sameName(keys[e].name, o.key->name)) {
                    o.entry = static_cast<int>(e);
                    given[e] = true;
                    break;
                }
            }
        }
    } else {
        std::map<std::string, std::size_t> taken;  // per folded name: entries given to lines
        for (std::size_t at : keyLines) {
            own[at].entry = -1;
            std::size_t n = taken[oracle::foldAll(own[at].key->name)]++;
            for (std::size_t e = 0; e < keys.size(); ++e) {
                if (oracle::sameName(keys[e].name, own[at].key->name) && n-- == 0) {
                    own[at].entry = static_cast<int>(e);
                    break;
                }
            }
        }
    }
    std::vector<bool> hasLine(keys.size(), false);
    for (const Own& o : own) {
        if (o.entry >= 0) {
            hasLine[static_cast<std::size_t>(o.entry)] = true;
        }
    }
    // Where each entry without a line goes: before own[slot] (slot ==
    // own.size(): after the last line).
    std::size_t endOfKeys = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (!lines[header + 1 + i].body.empty()) {
            endOfKeys = i + 1;
        }
    }
    std::vector<std::size_t> slotOf(keys.size(), endOfKeys);
    for (std::size_t e = 0; e < keys.size(); ++e) {
        for (std::size_t i = 0; i < own.size(); ++i) {
            if (own[i].key && oracle::sameName(own[i].key->name, keys[e].name)) {
                slotOf[e] = i + 1;
            }
        }
    }
    for (std::size_t slot = 0; slot <= own.size(); ++slot) {
        for (std::size_t e = 0; e < keys.size(); ++e) {
            if (!hasLine[e] && slotOf[e] == slot) {
                if (!out.empty() && out.back() != '\n') {
                    out += eol;
                }
                out += newKeyLine(keys[e], eol);
            }
        }
        if (slot == own.size()) {
            break;
        }
        const oracle::Line& line = lines[header + 1 + slot];
        if (!own[slot].key) {
            out += line.raw;
        } else if (own[slot].entry >= 0) {
            const ModelKey& key = keys[static_cast<std::size_t>(own[slot].entry)];
            if (key.value.value_or("") == own[slot].key->value) {
                out += line.raw;
            } else {
                out += line.body.substr(0, own[slot].key->valueStart) + key.value.value_or("") +
                       (line.end.empty() ? std::string() : eol);
            }
        }
    }
    for (std::size_t i = next; i < lines.size(); ++i) {
        out += lines[i].raw;
    }
    return out;
}

// Per name (case folded): the values of that name's entries in their
// order. The letter case of a name is not compared: a key line keeps the
// spelling it has in the file, and an entry written to the line of another
// spelling (a file changed since the read) reads back with that spelling.
std::map<std::string, std::vector<std::string>> byName(const ModelKeys& keys) {
    std::map<std::string, std::vector<std::string>> groups;
    for (const ModelKey& key : keys) {
        // A key without a value reads everywhere as the empty value.
        groups[oracle::foldAll(key.name)].push_back(key.value.value_or(""));
    }
    return groups;
}

// The section's lines that are neither empty nor key lines (comments and
// ignored lines), without their line ends and CRs at their end; and the
// number of empty lines.
struct OtherLines {
    std::vector<std::string> lines;
    std::size_t blanks = 0;
};
OtherLines otherLines(const std::vector<oracle::Line>& lines, std::size_t header) {
    OtherLines other;
    for (std::size_t i = header + 1; i < lines.size() && !oracle::isHeader(lines[i]); ++i) {
        // A last line without a line end that a save ends with LF loses a
        // CR at its end to the line end (CR LF): compared without the CRs
        // at their ends.
        std::string body = lines[i].body;
        while (!body.empty() && body.back() == '\r') {
            body.pop_back();
        }
        if (body.empty()) {
            ++other.blanks;
        } else if (!oracle::keyLineOf(lines[i])) {
            other.lines.push_back(body);
        }
    }
    return other;
}

// What reached the disk: files made, flushes and renames (a lock file's own
// writes are not counted: every save takes the lock, whether it writes or not).
struct Changes {
    int creates = 0;
    int syncs = 0;
    int renames = 0;
    [[nodiscard]] bool none() const { return creates == 0 && syncs == 0 && renames == 0; }
    Changes operator-(const Changes& base) const {
        return {creates - base.creates, syncs - base.syncs, renames - base.renames};
    }
};
Changes countOf(const MemoryFiles& fs) {
    return {fs.calls(FsOp::CreateExclusive), fs.calls(FsOp::Sync), fs.calls(FsOp::Rename)};
}
// The changes of the last save().
Changes lastChanges;

int save(MemoryFiles& fs, SectionStore& store, std::int16_t handle) {
    const Changes base = countOf(fs);
    const int saved = IniSaveSection(store, handle);
    lastChanges = countOf(fs) - base;
    check(idle(fs), "the save left a descriptor open or the lock held");
    check(fs.names().size() == 1, "the save left a temporary file");
    IniSection* s = store.IniFindSection(handle);
    for (IniKey* k = s->keys; k != nullptr; k = k->next) {
        check(!k->written(), "a written flag left set after the save");
    }
    return saved;
}

// A save that gives other bytes writes a temporary file and renames it.
void checkReplaced(const Changes& changes) {
    check(changes.creates == 1 && changes.renames == 1, "a changed file not written as one temporary file renamed");
}

// What removing the section leaves of the file; nullopt when the file
// does not hold it (the file is then not touched).
std::optional<std::string> afterRemoval(const std::string& file, std::string_view section) {
    const std::vector<oracle::Line> lines = oracle::linesOf(file);
    std::string out;
    bool removing = false;
    bool removedAny = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (oracle::isHeader(lines[i])) {
            removing = oracle::sameName(oracle::headerName(lines[i]), section);
            removedAny = removedAny || removing;
            if (removing && i == 0 && lines[i].raw.compare(0, oracle::kBom.size(), oracle::kBom) == 0) {
                out += oracle::kBom;  // the mark belongs to the file, not to the header line
            }
        }
        if (!removing) {
            out += lines[i].raw;
        }
    }
    if (!removedAny) {
        return std::nullopt;
    }
    return out;
}

void checkRemoval(const Input& in) {
    const std::string path(kPath);
    MemoryFiles fs;
    watch(fs);
    configureReads(fs, in.reads);
    if (in.fileExists) {
        fs.put(path, in.file);
    }
    ScopedFileServices use(fs);
    setFailureContext("removal of section: " + escaped(in.section) + "\nfile: " +
                      (in.fileExists ? escaped(in.file) : "(none)") + "\n");

    const Changes base = countOf(fs);
    check(IniDelSection(path, in.section) == 0, "the removal failed");
    const Changes removal = countOf(fs) - base;
    check(idle(fs), "the removal left a descriptor open or the lock held");
    check(fs.names().size() == (in.fileExists ? 1u : 0u), "the removal left a temporary file or made a file");
    if (!in.fileExists) {
        check(removal.none(), "the removal from a missing file wrote something");
        return;
    }
    const std::string removed = fs.contents(path);
    const std::optional<std::string> expected = afterRemoval(in.file, in.section);
    check(removed == expected.value_or(in.file), "the file after the removal holds other bytes");
    if (expected) {
        checkReplaced(removal);
    } else {
        check(removal.none(), "the removal from a file without the section wrote something");
    }
    check(oracle::findSection(oracle::linesOf(removed), in.section) == oracle::linesOf(removed).size(),
          "the removed section is still there for the reader");
    SectionStore store;
    check(IniOpenSection(store, path, in.section) == 0, "the removed section opens again");
}

// A value change of one existing entry: the entry chosen by the file's
// size among the section's keys gets the value of the first set operation
// (or its own value with a "1" appended, when that is the same). The saved
// file must differ from the old one in that entry's line alone, which
// keeps its bytes up to the value and ends like the file's first line.
void checkOneChange(const Input& in) {
    if (!in.fileExists) {
        return;
    }
    const std::string path(kPath);
    MemoryFiles fs;
    watch(fs);
    configureReads(fs, in.reads);
    fs.put(path, in.file);
    ScopedFileServices use(fs);
    SectionStore store;
    const int handle = IniOpenSection(store, path, in.section);
    if (handle <= 0) {
        return;
    }
    const auto h = static_cast<std::int16_t>(handle);
    std::vector<IniKey*> keys;
    for (IniKey* k = store.IniFindSection(h)->keys; k != nullptr; k = k->next) {
        keys.push_back(k);
    }
    if (keys.empty()) {
        store.IniCloseSection(h);
        return;
    }
    const std::size_t chosen = in.file.size() % keys.size();
    const std::string name(keys[chosen]->name());
    const std::string old(keys[chosen]->value());
    std::string value = old + "1";
    for (const Operation& op : in.operations) {
        if (!op.remove) {
            value = op.value != old ? op.value : old + "1";
            break;
        }
    }
    // The entries of that name take the same values, but the chosen one.
    std::vector<std::string> values;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (oracle::sameName(keys[i]->name(), name)) {
            values.push_back(i == chosen ? value : std::string(keys[i]->value()));
        }
    }
    const std::vector<std::string_view> views(values.begin(), values.end());
    check(store.IniSetValues(h, name, views) == 0, "a value could not be set");

    // The chosen entry's line: its key line of the section.
    const std::vector<oracle::Line> lines = oracle::linesOf(in.file);
    std::size_t at = oracle::findSection(lines, in.section) + 1;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < at; ++i) {
        offset += lines[i].raw.size();
    }
    for (std::size_t n = 0;; ++at) {
        check(at < lines.size() && !oracle::isHeader(lines[at]), "the chosen entry's line not found");
        if (oracle::keyLineOf(lines[at]) && n++ == chosen) {
            break;
        }
        offset += lines[at].raw.size();
    }
    const oracle::Line& line = lines[at];
    const std::string text(oracle::readPart(in.file));
    const std::string expected = text.substr(0, offset) +
                                 line.body.substr(0, oracle::keyLineOf(line)->valueStart) + value +
                                 (line.end.empty() ? std::string() : lineEndOf(oracle::linesOf(text))) +
                                 text.substr(offset + line.raw.size());
    setFailureContext("section: " + escaped(in.section) + "\nkey " + std::to_string(chosen + 1) + " (" +
                      escaped(name) + ") set to " + escaped(value) + "\nfile: " + escaped(in.file) + "\n");
    check(save(fs, store, h) == 0, "the save of one changed key failed");
    setFailureContext("section: " + escaped(in.section) + "\nkey " + std::to_string(chosen + 1) + " (" +
                      escaped(name) + ") set to " + escaped(value) + "\nfile: " + escaped(in.file) +
                      "\nsaved: " + escaped(fs.contents(path)) + "\n");
    const std::string& saved = fs.contents(path);
    check(saved.compare(0, offset, text, 0, offset) == 0, "a byte before the changed key's line changed");
    check(saved == expected, "one changed key changed more than its line, or its line otherwise");
    checkReplaced(lastChanges);
    store.IniCloseSection(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const Input in = parse(std::string_view(reinterpret_cast<const char*>(data), size));
    checkRemoval(in);
    checkOneChange(in);
    const std::string path(kPath);
    MemoryFiles fs;
    watch(fs);
    configureReads(fs, in.reads);
    if (in.fileExists) {
        fs.put(path, in.file);
    }
    ScopedFileServices use(fs);

    SectionStore store;
    int handle = IniOpenSection(store, path, in.section);
    if (handle == 0) {
        handle = IniCreateSection(store, path, in.section);
    }
    check(handle > 0, "the section could be neither opened nor created");
    const auto h = static_cast<std::int16_t>(handle);

    ModelKeys model = storeKeys(store, h);
    for (std::size_t i = 0; i < model.size(); ++i) {
        check(model[i].line == i + 1, "a loaded key not tied to its key line");
    }
    for (const Operation& op : in.operations) {
        const int set = store.IniSetKey(h, op.name, op.remove ? std::nullopt
                                                              : std::optional<std::string_view>(op.value));
        check(set == 0, "a set or delete failed");
        applyToModel(model, op);
    }
    check(storeKeys(store, h) == model, "the store's keys differ from the model of the operations");

    std::string context = "section: " + escaped(in.section) + "\n";
    for (const Operation& op : in.operations) {
        context += (op.remove ? "delete: " : "set: ") + escaped(op.name) +
                   (op.remove ? "" : " to " + escaped(op.value)) + "\n";
    }
    context += "file: " + (in.fileExists ? escaped(in.file) : "(none)") + "\n";
    if (in.fileAtSave) {
        context += "file at the save: " + escaped(*in.fileAtSave) + "\n";
        fs.put(path, *in.fileAtSave);
    }
    setFailureContext(context);

    // The file as the save finds it.
    const bool replaced = in.fileAtSave.has_value();
    const bool exists = in.fileExists || replaced;
    const std::string original = replaced ? *in.fileAtSave : in.fileExists ? in.file : std::string();
    const std::string expected =
        mergeModel(exists ? std::optional<std::string>(original) : std::nullopt, in.section, model);
    check(save(fs, store, h) == 0, "the save failed");
    const std::string saved = fs.contents(path);
    setFailureContext(context + "saved: " + escaped(saved) + "\nmodel: " + escaped(expected) + "\n");
    check(saved == expected, "the saved bytes differ from the model of the merge");

    const std::vector<oracle::Line> before = oracle::linesOf(original);
    const std::size_t header = mergeHeader(before, in.section);
    const bool hasCtrlZ = original.find(oracle::kCtrlZ) != std::string::npos;
    const bool untouched = in.fileExists && !replaced && in.operations.empty();
    if (untouched && !hasCtrlZ && header < before.size()) {
        check(saved == original, "an untouched save changed the file");
        check(lastChanges.none(), "an untouched save wrote something");
    }
    if (exists && saved == original) {
        check(lastChanges.none(), "a save that gave the same bytes wrote something");
    } else {
        checkReplaced(lastChanges);
    }

    if (untouched && header < before.size()) {
        const std::vector<oracle::Line> after = oracle::linesOf(saved);
        auto sections = [](const std::vector<oracle::Line>& lines) {
            std::vector<std::pair<std::string, oracle::Keys>> list;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (oracle::isHeader(lines[i])) {
                    list.emplace_back(oracle::headerName(lines[i]), oracle::sectionKeys(lines, i));
                }
            }
            return list;
        };
        check(sections(before) == sections(after), "an untouched save changed a section or its keys");
    }

    if (canHold(in.section, model)) {
        const std::vector<oracle::Line> after = oracle::linesOf(saved);
        const std::size_t readHeader = oracle::findSection(after, in.section);
        check(readHeader < after.size(), "the saved section is not found again");
        ModelKeys readBack;
        for (auto& [name, value] : oracle::sectionKeys(after, readHeader)) {
            readBack.push_back({name, value, 0});
        }
        check(byName(readBack) == byName(model), "the saved keys read back differently");

        if (header < before.size()) {
            const OtherLines was = otherLines(before, header);
            const OtherLines is = otherLines(after, readHeader);
            check(was.lines == is.lines, "a comment or other line of the section changed");
            check(was.blanks == is.blanks, "the section's blank lines changed in number");
        }

        check(save(fs, store, h) == 0, "the second save failed");
        setFailureContext(context + "saved: " + escaped(saved) + "\nsaved again: " +
                          escaped(fs.contents(path)) + "\n");
        check(fs.contents(path) == saved, "a second save changed the file");
        check(lastChanges.none(), "a second save wrote something");
    } else {
        // The bytes cannot be predicted, but the save must still work.
        check(save(fs, store, h) == 0, "the second save failed");
    }
    store.IniCloseSection(h);
    return 0;
}
