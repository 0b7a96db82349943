// Fuzz target: opening a section of arbitrary bytes (or creating it), a
// list of key operations on it, and merging it back into the file.
//
// Input: byte 0: its low 7 bits set the sizes of reads and blocks
// (configureReads), its high bit says that the file does not exist. Then tokens, each
// ended by a NUL byte: the section name, then operations until an empty
// token; the file's bytes follow. Operations:
//   's' name, then the value as the next token: set (replace, or add);
//   'd' name: delete;
//   any other first byte: no operation.
//
// Properties:
//   - the store's keys after the operations are those of a plain model of
//     set, replace and delete (first key of a name, ASCII case ignored);
//   - the save succeeds, leaves no descriptor open and no temporary file,
//     and leaves every key's `written` flag at 0;
//   - every line outside the section is copied as it was, its line end
//     written as CR LF (a Ctrl-Z and what follows it are gone); a section
//     the file lacks is appended with exactly the header and key lines;
//   - wherever the format can hold the section's names and values (see
//     canHold below), the saved file read back gives the same keys: for
//     each name, the same entries with the same values in the same order;
//     the section's other lines stay, in their order, and its blank lines
//     keep their number; a second save gives the same bytes as the first;
//   - for any file, a save without operations of a section the file has
//     reads back with the same sections, in the same order, each with the
//     same keys.
//   - removing the section (IniDelSection) from the same file succeeds and
//     leaves exactly the lines outside every header of that name and its
//     lines, each copied as the merge copies it (a byte-order mark stays);
//     the reader finds the section no more; a file without the section is
//     not touched, and a missing file is not created.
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
        }
    }
    in.file = std::string(bytes);
    return in;
}

using ModelKeys = std::vector<std::pair<std::string, std::optional<std::string>>>;

void applyToModel(ModelKeys& keys, const Operation& op) {
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (oracle::sameName(it->first, op.name)) {
            if (op.remove) {
                keys.erase(it);
            } else {
                it->second = op.value;
            }
            return;
        }
    }
    if (!op.remove) {
        keys.emplace_back(op.name, op.value);
    }
}

ModelKeys storeKeys(const SectionStore& store, std::int16_t handle) {
    ModelKeys keys;
    IniSection* s = store.IniFindSection(handle);
    check(s != nullptr, "the section is gone");
    for (IniKey* k = s->keys; k != nullptr; k = k->next) {
        check(k->tag == INI_KEY_TAG, "a key without its tag");
        keys.emplace_back(k->name, k->value);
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
    for (const auto& [name, value] : keys) {
        std::string_view v = value ? std::string_view(*value) : std::string_view();
        if (hasBlankEnd(name) || hasBlankEnd(v) || has(name, '\n') || has(v, '\n') ||
            has(name, '=') || has(name, oracle::kCtrlZ) || has(v, oracle::kCtrlZ)) {
            return false;
        }
    }
    return true;
}

// Text as the merge writes it: every LF as CR LF.
std::string asWritten(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::string copiedLines(const std::vector<oracle::Line>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        out += asWritten(lines[i].bytes);
    }
    return out;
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

// Per name (case folded): the entries of that name in their order.
std::map<std::string, ModelKeys> byName(const ModelKeys& keys) {
    std::map<std::string, ModelKeys> groups;
    for (const auto& [name, value] : keys) {
        // A key without a value reads everywhere as the empty value.
        groups[oracle::foldAll(name)].emplace_back(name, value.value_or(""));
    }
    return groups;
}

// The section's lines that are neither blank nor key lines (comments and
// ignored lines), without their line ends; and the number of blank lines.
struct OtherLines {
    std::vector<std::string> lines;
    std::size_t blanks = 0;
};
OtherLines otherLines(const std::vector<oracle::Line>& lines, std::size_t header) {
    OtherLines other;
    for (std::size_t i = header + 1; i < lines.size() && !oracle::isHeader(lines[i]); ++i) {
        if (lines[i].bytes == "\n") {
            ++other.blanks;
            continue;
        }
        std::string judged = lines[i].judged;
        if (!judged.empty() && judged.back() == '\n') {
            judged.pop_back();
        }
        if (judged.empty() || judged[0] == ';' || judged.find('=') == std::string::npos) {
            std::string bytes = lines[i].bytes;
            if (bytes.back() == '\n') {
                bytes.pop_back();
            }
            other.lines.push_back(bytes);
        }
    }
    return other;
}

int save(MemoryFiles& fs, SectionStore& store, std::int16_t handle) {
    const int saved = IniSaveSection(store, handle);
    check(idle(fs), "the save left a descriptor open or the lock held");
    check(fs.names().size() == 1, "the save left a temporary file");
    IniSection* s = store.IniFindSection(handle);
    for (IniKey* k = s->keys; k != nullptr; k = k->next) {
        check(k->written == 0, "a written flag left set after the save");
    }
    return saved;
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
            if (removing && i == 0 && lines[i].bytes.compare(0, oracle::kBom.size(), oracle::kBom) == 0) {
                out += oracle::kBom;  // the mark belongs to the file, not to the header line
            }
        }
        if (!removing) {
            out += asWritten(lines[i].bytes);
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

    check(IniDelSection(path, in.section) == 0, "the removal failed");
    check(idle(fs), "the removal left a descriptor open or the lock held");
    check(fs.names().size() == (in.fileExists ? 1u : 0u), "the removal left a temporary file or made a file");
    if (!in.fileExists) {
        return;
    }
    const std::string removed = fs.contents(path);
    const std::optional<std::string> expected = afterRemoval(in.file, in.section);
    check(removed == expected.value_or(in.file), "the file after the removal holds other bytes");
    check(oracle::findSection(oracle::linesOf(removed), in.section) == oracle::linesOf(removed).size(),
          "the removed section is still there for the reader");
    SectionStore store;
    check(IniOpenSection(store, path, in.section) == 0, "the removed section opens again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const Input in = parse(std::string_view(reinterpret_cast<const char*>(data), size));
    checkRemoval(in);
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
    setFailureContext(context);

    check(save(fs, store, h) == 0, "the save failed");
    const std::string saved = fs.contents(path);
    setFailureContext(context + "saved: " + escaped(saved) + "\n");

    // Lines outside the section.
    const std::string original = in.fileExists ? in.file : std::string();
    const std::vector<oracle::Line> before = oracle::linesOf(original);
    const std::size_t header = mergeHeader(before, in.section);
    if (header == before.size()) {
        std::string expected = oracle::copiedText(original) + asWritten("\n[" + in.section + "]\n\n");
        for (const auto& [name, value] : model) {
            // A name that begins with '[' or ';' gets a blank in front.
            const bool shielded = !name.empty() && (name[0] == '[' || name[0] == ';');
            expected += asWritten((shielded ? " " : "") + name + " = " + value.value_or("") + "\n");
        }
        check(saved == expected, "a missing section not appended as header and key lines");
    } else {
        std::size_t next = header + 1;
        while (next < before.size() && !oracle::isHeader(before[next])) {
            ++next;
        }
        const std::string prefix = copiedLines(before, 0, header + 1);
        const std::string suffix = copiedLines(before, next, before.size());
        check(saved.size() >= prefix.size() + suffix.size() && saved.compare(0, prefix.size(), prefix) == 0,
              "a line before the section changed");
        check(saved.compare(saved.size() - suffix.size(), suffix.size(), suffix) == 0,
              "a line after the section changed");
    }

    if (in.operations.empty() && header < before.size()) {
        const std::vector<oracle::Line> after = oracle::linesOf(saved);
        auto sections = [](const std::vector<oracle::Line>& lines) {
            std::vector<std::pair<std::string, ModelKeys>> list;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (!oracle::isHeader(lines[i])) {
                    continue;
                }
                ModelKeys keys;
                for (auto& [name, value] : oracle::sectionKeys(lines, i)) {
                    keys.emplace_back(name, value);
                }
                list.emplace_back(oracle::headerName(lines[i]), std::move(keys));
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
            readBack.emplace_back(name, value);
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
    } else {
        // The bytes cannot be predicted, but the save must still work.
        check(save(fs, store, h) == 0, "the second save failed");
    }
    store.IniCloseSection(h);
    return 0;
}
