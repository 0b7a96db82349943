#include <new>

#include "inifile/ini_file.h"

namespace quillet {

namespace {

constexpr int kMaxLinkHops = 40;

bool endsInDollar(const std::string& name) noexcept { return !name.empty() && name.back() == '$'; }

void writeKeyLine(TextWriter& out, const IniKey& key) {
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

// Where the merged text goes: a new file under the temporary name (or, for
// a missing target whose name ends in '$', under the target name itself),
// removed again on every failure.
class MergeOutput {
public:
    MergeOutput(FileServices& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    MergeOutput(const MergeOutput&) = delete;
    MergeOutput& operator=(const MergeOutput&) = delete;
    ~MergeOutput() { discard(); }

    // A leftover regular file of that name is replaced unless it is
    // read-only; a symbolic link or anything else there makes it fail.
    [[nodiscard]] bool create() {
        FileInfo info;
        if (fs_.queryLink(path_, info)) {
            if (!info.isRegular || (info.mode & 0222) == 0 || !fs_.remove(path_)) {
                return false;
            }
        }
        fd_ = fs_.createExclusive(path_);
        created_ = fd_ >= 0;
        return created_;
    }
    [[nodiscard]] int fd() const noexcept { return fd_; }
    const std::string& path() const noexcept { return path_; }

    // Gives the file its owner and bits, flushes it to disk and closes it.
    [[nodiscard]] bool finish(const FileInfo& like, bool setOwner) {
        bool ok = true;
        if (setOwner) {
            // A file given to the wrong owner may lock its owner out of it.
            ok = fs_.setOwner(fd_, like.owner, like.group);
        }
        ok = ok && fs_.setMode(fd_, like.mode);
        ok = ok && fs_.sync(fd_);
        ok = fs_.close(fd_) && ok;
        fd_ = -1;
        return ok;
    }
    // The file now stands under its final name: nothing to remove.
    void keep() noexcept { kept_ = true; }

    void discard() noexcept {
        if (fd_ >= 0) {
            (void)fs_.close(fd_);
            fd_ = -1;
        }
        if (created_ && !kept_) {
            (void)fs_.remove(path_);
            kept_ = true;
        }
    }

private:
    FileServices& fs_;
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
    bool kept_ = false;
};

enum class [[nodiscard]] MergeStatus { Ok, WriteFailed, ReadFailed, DamagedKeys };

// The merge itself, steps from "copy up to the section" to "copy the rest".
MergeStatus mergeInto(SectionStore& store, IniSection& section, InputFile* input, TextWriter& out) {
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
        return MergeStatus::DamagedKeys;
    }
    for (; heldBlank > 0; --heldBlank) {
        out.text("\n");
    }
    if (nextHeaderHeld) {
        out.text(line);
        input->lines().copyRest(out);
    }
    if (input != nullptr && input->lines().failed()) {
        return MergeStatus::ReadFailed;
    }
    return out.flush() ? MergeStatus::Ok : MergeStatus::WriteFailed;
}

}  // namespace

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string resolveSaveTarget(FileServices& fs, std::string_view fileName) {
    std::string path(fileName);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        FileInfo info;
        std::string target;
        if (!fs.queryLink(path, info) || !info.isSymlink || !fs.readLink(path, target) || target.empty()) {
            return path;
        }
        path = (target.front() == '/' || path.find('/') == std::string::npos)
                   ? target
                   : directoryOf(path) + "/" + target;
    }
    return path;
}

WriteLock WriteLock::acquire(std::string_view fileName) {
    FileServices& fs = fileServices();
    std::string directory = directoryOf(resolveSaveTarget(fs, fileName));
    int fd = fileName.empty() ? -1 : fs.lockDirectory(directory);
    return WriteLock(std::move(directory), fd);
}

WriteLock::WriteLock(WriteLock&& other) noexcept
    : directory_(std::move(other.directory_)), fd_(other.fd_) {
    other.fd_ = -1;
}

WriteLock::~WriteLock() {
    if (fd_ >= 0) {
        fileServices().unlock(fd_);
    }
}

int IniWriteSection(SectionStore& store, std::int16_t handle, std::string_view fileName,
                    const WriteLock* held) {
    IniSection* section = store.IniFindSection(handle);
    if (section == nullptr || fileName.empty()) {
        return -1;
    }
    try {
        FileServices& fs = fileServices();
        const std::string target = resolveSaveTarget(fs, fileName);
        const std::string directory = directoryOf(target);

        std::optional<WriteLock> ownLock;
        if (held == nullptr || !held->held() || held->directory() != directory) {
            ownLock.emplace(WriteLock::acquire(target));
            if (!ownLock->held()) {
                return -1;
            }
        }

        // Only "no such file" means there is nothing to merge into: an
        // existing file that cannot be read must not be replaced.
        FileInfo targetInfo;
        std::optional<InputFile> input;
        if (!fs.queryLink(target, targetInfo)) {
            // A name that could not be looked at may still be a file: only
            // an open that reports "no such file" settles that it is none.
            int probe = -1;
            OpenStatus opened = fs.openRead(target, probe);
            if (probe >= 0) {
                (void)fs.close(probe);
            }
            if (opened != OpenStatus::NotFound) {
                return -1;
            }
        } else {
            if (!targetInfo.isRegular) {
                return -1;
            }
            OpenStatus opened = InputFile::open(fs, target, input);
            if (opened == OpenStatus::Failed) {
                return -1;
            }
            if (opened == OpenStatus::NotFound) {
                targetInfo = FileInfo{};
            }
        }
        if (input && endsInDollar(target)) {
            return -1;  // the temporary name would be the file being read
        }

        const bool direct = !input && endsInDollar(target);
        std::string outputName = target;
        if (!direct) {
            outputName.back() = '$';
        }
        MergeOutput output(fs, outputName);
        if (!output.create()) {
            return -1;
        }

        TextWriter writer(fs, output.fd());
        MergeStatus merged = mergeInto(store, *section, input ? &*input : nullptr, writer);
        if (input) {
            input->close();
        }
        if (merged != MergeStatus::Ok) {
            return -1;
        }

        FileInfo like = targetInfo;
        if (!targetInfo.exists) {
            like.mode = fs.newFileMode();
        }
        if (!output.finish(like, targetInfo.exists)) {
            return -1;
        }
        if (!direct && !fs.rename(outputName, target)) {
            return -1;
        }
        output.keep();
        // The rename is done: the new content is in place. A failed flush of
        // the directory cannot undo that, so it is not reported.
        (void)fs.syncDirectory(directory);
        return 0;
    } catch (const std::bad_alloc&) {
        // The merge may have stopped halfway through the section, with some
        // keys marked written; left so, the next merge would skip them.
        for (IniKey* key = section->keys; key != nullptr && key->tag == INI_KEY_TAG; key = key->next) {
            key->written = 0;
        }
        return -1;
    }
}

int IniSaveSection(SectionStore& store, std::int16_t handle, const WriteLock* held) {
    IniSection* section = store.IniFindSection(handle);
    if (section == nullptr) {
        return -1;
    }
    // The merge may not keep a reference into the section across its own
    // lookups; the name is copied first. Running out of memory here is a
    // failed save like any other: the callers close one-call sections after
    // the save and must get there.
    try {
        std::string fileName = section->fileName;
        return IniWriteSection(store, handle, fileName, held);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // namespace quillet
