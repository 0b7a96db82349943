#include "inifile/transaction.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iterator>
#include <list>
#include <unordered_map>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "inifile/file_replace.h"

namespace quillet {

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::size_t kReadStep = 64 * 1024;

std::string baseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The copy of a file cut at its header lines: the text before the first
// header, then one piece per header line (the header and the lines up to the
// next header), with the pieces of each name. A call about one section reads
// and replaces only that section's piece, so the cost of a call is that of
// its section, not that of the file. A piece cut from the whole copy is a
// view into it; a piece that replaced one holds its own text.
class SectionPieces {
public:
    struct Piece {
        std::string_view text;
        std::string own;   // the text, for a piece that is not a view
        std::string name;  // letters folded; empty for the text before the first header
        bool header = false;
    };
    using Place = std::list<Piece>::iterator;

    [[nodiscard]] bool valid() const noexcept { return valid_; }
    void drop() noexcept {
        pieces_.clear();
        byName_.clear();
        whole_ = nullptr;
        wholeSize_ = 0;
        valid_ = false;
    }

    // Cuts the copy at `data`, which must outlive the pieces and change only
    // through them while they last. false (and no pieces) when the text
    // holds a Ctrl-Z, which ends what a reader sees of a file: such a copy is
    // only served whole.
    bool cut(char* data, std::size_t size) {
        drop();
        const std::string_view whole(data, size);
        whole_ = data;
        wholeSize_ = size;
        if (whole.find(kCtrlZ) != std::string_view::npos) {
            return false;
        }
        pieces_.emplace_back();
        if (!append(pieces_.end(), whole, true, false)) {
            drop();
            return false;
        }
        valid_ = true;
        return true;
    }

    // The one piece of a section: none when the file has no header of that
    // name, or more than one.
    [[nodiscard]] std::optional<Place> only(std::string_view section) {
        auto found = byName_.find(folded(section));
        if (found == byName_.end() || found->second.size() != 1) {
            return std::nullopt;
        }
        return found->second.front();
    }

    // The line end of the file's first line, as a reader of the whole copy
    // finds it.
    [[nodiscard]] LineEnd firstLineEnd() const noexcept {
        for (const Piece& piece : pieces_) {
            if (!piece.text.empty()) {
                return lineEndOf(piece.text);
            }
        }
        return LineEnd::None;
    }

    // Puts `text` where the piece stood. false when it does not read as
    // pieces of their own (text before its first header, or a Ctrl-Z): the
    // pieces are then dropped, and `whole` gets the copy with `text` in the
    // piece's place. `first`: the place of the first new piece, when there
    // is one.
    bool replace(Place at, std::string_view text, std::optional<Place>& first, std::string& whole) {
        first.reset();
        const bool fits = text.find(kCtrlZ) == std::string_view::npos &&
                          (text.empty() || shapeOf(firstLineOf(text), LineEnd::Lf, atStart(at)).kind == LineKind::Header);
        if (fits && keepsItsPlace(*at, text)) {
            rewrite(*at, text);
            first = at;
            return true;
        }
        if (!fits) {
            whole.clear();
            for (Place p = pieces_.begin(); p != pieces_.end(); ++p) {
                whole.append(p == at ? text : p->text);
            }
            drop();
            return false;
        }
        const bool wasStart = atStart(at);
        forget(at);
        const Place next = pieces_.erase(at);
        const Place before = next == pieces_.begin() ? pieces_.end() : std::prev(next);
        (void)append(next, text, wasStart, true);
        const Place made = before == pieces_.end() ? pieces_.begin() : std::next(before);
        if (made != next) {
            first = made;
        }
        return true;
    }

    // Hands every piece's text, in file order, to `take`.
    template <typename Take>
    void visit(Take&& take) const {
        for (const Piece& piece : pieces_) {
            take(piece.text);
        }
    }

    // The whole copy.
    void join(std::string& whole) const {
        std::size_t size = 0;
        visit([&](std::string_view text) { size += text.size(); });
        whole.clear();
        whole.reserve(size);
        visit([&](std::string_view text) { whole.append(text); });
    }

    static LineEnd lineEndOf(std::string_view text) noexcept {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            return LineEnd::None;
        }
        return lf > 0 && text[lf - 1] == '\r' ? LineEnd::CrLf : LineEnd::Lf;
    }

private:
    static std::string folded(std::string_view name) {
        std::string text(name);
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return text;
    }

    // Where the first line after `from` that begins with '[' begins; the
    // text's size when none does. '[' is rare in a file and a line end is
    // not: the search goes from bracket to bracket.
    static std::size_t nextLineStartingWithBracket(std::string_view text, std::size_t from) noexcept {
        std::size_t at = from;
        for (;;) {
            const std::size_t bracket = text.find('[', at);
            if (bracket == std::string_view::npos) {
                return text.size();
            }
            if (bracket > from && text[bracket - 1] == '\n') {
                return bracket;
            }
            at = bracket + 1;
        }
    }

    static std::string_view firstLineOf(std::string_view text) noexcept {
        const std::size_t lf = text.find('\n');
        return lf == std::string_view::npos ? text : text.substr(0, lf);
    }

    // Whether nothing but empty pieces stands before `at`: its first line
    // is then the file's first line.
    bool atStart(Place at) const noexcept {
        for (auto p = pieces_.begin(); p != at; ++p) {
            if (!p->text.empty()) {
                return false;
            }
        }
        return true;
    }

    void forget(Place at) {
        if (!at->header) {
            return;
        }
        auto named = byName_.find(at->name);
        if (named == byName_.end()) {
            return;
        }
        auto& places = named->second;
        places.erase(std::remove(places.begin(), places.end(), at), places.end());
        if (places.empty()) {
            byName_.erase(named);
        }
    }

    // Whether `text` is one piece that begins with the piece's header line,
    // as it stands: it then takes the piece's place as it is, name and all.
    static bool keepsItsPlace(const Piece& piece, std::string_view text) noexcept {
        if (!piece.header || nextLineStartingWithBracket(text, 0) < text.size()) {
            return false;
        }
        const std::string_view header = piece.text.substr(0, piece.text.find('\n') + 1);
        return !header.empty() && text.substr(0, header.size()) == header;
    }

    // Puts the text in the piece's memory where it fits: over its bytes in
    // the copy as read, or in its own. A copy's many small changes then take
    // no new memory.
    void rewrite(Piece& piece, std::string_view text) {
        const bool view = piece.text.data() != piece.own.data();
        if (view && text.size() <= piece.text.size() && whole_ != nullptr && piece.text.data() >= whole_ &&
            piece.text.data() + piece.text.size() <= whole_ + wholeSize_) {
            char* place = whole_ + (piece.text.data() - whole_);
            text.copy(place, text.size());
            piece.text = std::string_view(place, text.size());
            return;
        }
        give(piece, text, true);
    }

    // Gives the piece its bytes: its own copy, or a view.
    static void give(Piece& piece, std::string_view text, bool own) {
        if (own) {
            piece.own.assign(text);
            piece.text = piece.own;
        } else {
            piece.text = text;
        }
    }

    // Cuts `text` into pieces put before `where`. Only a text before the
    // whole copy's first header makes no piece of its own: it goes into the
    // piece before `where`, which must then be an empty one. `fileStart`: the
    // text begins the file; `own`: the pieces copy their text.
    bool append(Place where, std::string_view text, bool fileStart, bool own) {
        Place into = where == pieces_.begin() ? pieces_.end() : std::prev(where);
        bool made = false;      // `into` is a piece that this cut made
        std::size_t at = 0;
        std::size_t taken = 0;  // where the text of the piece being cut begins
        bool first = fileStart;
        while (at < text.size()) {
            const std::size_t lf = text.find('\n', at);
            const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
            std::string_view body = text.substr(at, end - at);
            LineEnd lineEnd = LineEnd::None;
            if (lf != std::string_view::npos) {
                body.remove_suffix(1);
                lineEnd = LineEnd::Lf;
                if (!body.empty() && body.back() == '\r') {
                    body.remove_suffix(1);
                    lineEnd = LineEnd::CrLf;
                }
            }
            // Only a line that begins with '[' (after a byte-order mark on
            // the first line) can be a header: the others are not judged.
            const bool mayBeHeader = !body.empty() && (body.front() == '[' || first);
            const LineShape shape = mayBeHeader ? shapeOf(body, lineEnd, first) : LineShape{};
            first = false;
            if (shape.kind == LineKind::Header) {
                if (into != pieces_.end() && (made || at > taken)) {
                    give(*into, text.substr(taken, at - taken), own);
                }
                taken = at;
                made = true;
                Piece piece;
                piece.header = true;
                piece.name = folded(headerNameText(shape));
                into = pieces_.insert(where, std::move(piece));
                byName_[into->name].push_back(into);
            } else if (into == pieces_.end() || (at == 0 && !into->text.empty())) {
                return false;
            }
            at = end;
            // A line that does not begin with '[' is no header: go on to
            // the next line that does.
            if (at < text.size() && text[at] != '[') {
                at = nextLineStartingWithBracket(text, at);
            }
        }
        if (into != pieces_.end() && (made || at > taken)) {
            give(*into, text.substr(taken, at - taken), own);
        }
        return true;
    }

    std::list<Piece> pieces_;
    std::unordered_map<std::string, std::vector<Place>> byName_;
    // The copy that the pieces were cut from, which unchanged pieces view.
    char* whole_ = nullptr;
    std::size_t wholeSize_ = 0;
    bool valid_ = false;
};

// The bytes of a copy: a string of the process's own, or a copy that the
// system holds (how the file is read at the beginning, where it can be: the
// system then fills its pages, and the process does not write them one by
// one). Either may be written in place.
class CopyText {
public:
    explicit CopyText(std::string text) noexcept : text_(std::move(text)) {}
    explicit CopyText(std::unique_ptr<HeldCopy> held) noexcept : held_(std::move(held)) {}

    [[nodiscard]] char* data() noexcept { return held_ ? held_->data() : text_.data(); }
    [[nodiscard]] std::size_t size() const noexcept { return held_ ? held_->size() : text_.size(); }
    [[nodiscard]] std::string_view view() const noexcept {
        return held_ ? std::string_view(held_->data(), held_->size()) : std::string_view(text_);
    }
    // The string's memory, for use again (none for a held copy).
    [[nodiscard]] std::string release() noexcept {
        held_.reset();
        return std::move(text_);
    }

private:
    std::string text_;
    std::unique_ptr<HeldCopy> held_;
};

// One file of a transaction: the copy, and what the file was.
struct CopiedFile {
    std::string target;        // the full name, links followed
    std::string directory;     // directoryKey of the target
    std::string name;          // its last part
    // The copy (none: there is no file). It is held whole in `bytes`, or in
    // `pieces` (whose unchanged pieces are views into `bytes`), or both while
    // they hold the same text (`wholeKnown`).
    std::optional<CopyText> bytes;
    SectionPieces pieces;
    bool wholeKnown = true;
    bool changed = false;      // a replace or a removal reached the copy
    std::optional<std::string> temporary; // a replacement being written
    std::string spare;         // the memory of an earlier copy, for the next
    FileInfo info;             // the file as it was (or as a new one would be)
    WriteLock lock;

    // The copy whole, joined again when it was changed piece by piece.
    std::optional<CopyText>& whole() {
        if (!wholeKnown) {
            std::string joined;
            pieces.join(joined);
            pieces.drop();
            bytes.emplace(std::move(joined));
            wholeKnown = true;
        }
        return bytes;
    }
};

// Whether `name` is a temporary name of the file `file`: its name with the
// last byte replaced by '$', or with a '$' added.
bool isTemporaryName(const std::string& name, const std::string& file) {
    if (name.size() == file.size() && !name.empty() && name.back() == '$' && name != file) {
        return name.compare(0, name.size() - 1, file, 0, file.size() - 1) == 0;
    }
    return name.size() == file.size() + 1 && name.back() == '$' && name.compare(0, file.size(), file) == 0;
}

// The file services of a thread with transactions: each file of one is
// served from its copy (and so is its temporary file); everything else goes
// to the services below.
class CopyServices final : public FileServices {
public:
    explicit CopyServices(FileServices& base) : base_(base) {}

    [[nodiscard]] bool over(const FileServices& base) const noexcept { return &base_ == &base; }

    std::vector<std::unique_ptr<CopiedFile>> files;

    struct Match {
        CopiedFile* file = nullptr;
        bool temporary = false;
        bool link = false;  // the name is a symbolic link (to the file)
    };

    // Whether `path` names a file of a transaction, or its temporary file.
    // A name is judged once (links followed, the directory by its identity)
    // for as long as the thread's transactions stay as they are: the calls
    // of a transaction then ask the system nothing about its file.
    Match match(std::string_view path) {
        if (files.empty()) {
            return {};
        }
        // A call asks about the same few names (the file and its temporary
        // name) many times over. Those two differ in their last byte, which
        // is looked at first.
        for (const JudgedName* recent : recentlyJudged_) {
            if (recent != nullptr && path.size() == recent->first.size() &&
                (path.empty() || (path.back() == recent->first.back() && path == recent->first))) {
                return recent->second;
            }
        }
        // Judged by the full name: a relative name means another file once
        // the current directory changed. Only a full name is remembered as
        // recent.
        const bool full = !path.empty() && path.front() == '/';
        std::string made;
        if (!full) {
            made = IniFullPath(path);
        }
        const std::string_view name = full ? path : std::string_view(made);
        auto known = judged_.find(name);
        if (known != judged_.end()) {
            if (full) {
                remember(*known);
            }
            return known->second;
        }
        Match found;
        std::string target;
        if (resolveSaveTarget(base_, std::string(name), target)) {
            const std::string directory = directoryKey(target);
            const std::string base = baseNameOf(target);
            for (const auto& file : files) {
                if (file->directory == directory && (file->name == base || isTemporaryName(base, file->name))) {
                    found = Match{file.get(), file->name != base, target != name};
                    break;
                }
            }
        }
        if (judged_.size() >= kJudgedNames) {
            forgetJudged();
        }
        const auto entered = judged_.emplace(std::string(name), found).first;
        if (full) {
            remember(*entered);
        }
        return found;
    }

    // The thread's transactions changed: names are judged anew.
    void forgetNames() noexcept {
        forgetJudged();
        directories_.clear();
        identities_.clear();
    }

    // A directory by its identity (device and inode), so that every spelling
    // of a path (relative, through links to the directory, with "..") names
    // the same; asked of the system once per transaction.
    std::string directoryKey(const std::string& target) {
        const std::string directory = directoryOf(target);
        auto known = directories_.find(directory);
        if (known != directories_.end()) {
            return known->second;
        }
        FileInfo info;
        std::string key = directory;
        if (base_.queryPath(directory, info)) {
            key = std::to_string(info.device) + ":" + std::to_string(info.inode);
            identities_[directory] = info;
        }
        directories_.emplace(directory, key);
        return key;
    }

    // While a call about one section of a transaction's file runs, the file
    // is served as that section's piece alone, and a replace of it replaces
    // only that piece. It is only done where a reader and the merge find in
    // the piece all they would find in the whole copy: the section's header
    // is the only one of its name, the copy holds no Ctrl-Z, and its header
    // line ends as the file's first line does (written lines end like that).
    bool focus(CopiedFile& file, std::string_view section) {
        if (!file.bytes) {
            return false;  // no file: a new section goes into the whole copy
        }
        if (!file.pieces.valid() && !file.pieces.cut(file.bytes->data(), file.bytes->size())) {
            return false;
        }
        const std::optional<SectionPieces::Place> place = file.pieces.only(section);
        if (!place || SectionPieces::lineEndOf((*place)->text) != file.pieces.firstLineEnd()) {
            return false;
        }
        focus_ = Focus{&file, *place};
        return true;
    }
    void unfocus() noexcept { focus_.reset(); }

    OpenStatus openRead(const std::string& path, int& fd) override {
        const Match m = match(path);
        if (m.file == nullptr) {
            return base_.openRead(path, fd);
        }
        if (!exists(m)) {
            fd = -1;
            errno = ENOENT;
            return OpenStatus::NotFound;
        }
        fd = open(m);
        return OpenStatus::Ok;
    }

    long read(int fd, char* buffer, std::size_t size) override {
        OpenCopy* copy = opened(fd);
        if (copy == nullptr) {
            return base_.read(fd, buffer, size);
        }
        const std::optional<std::string_view> data = content(*copy);
        if (!data) {
            return -1;
        }
        const std::size_t left = data->size() > copy->position ? data->size() - copy->position : 0;
        const std::size_t n = left < size ? left : size;
        data->copy(buffer, n, copy->position);
        copy->position += n;
        return static_cast<long>(n);
    }

    bool write(int fd, const char* data, std::size_t size) override {
        OpenCopy* copy = opened(fd);
        if (copy == nullptr) {
            return base_.write(fd, data, size);
        }
        if (copy->kind != Kind::Temporary || !copy->file->temporary) {
            errno = EBADF;
            return false;
        }
        copy->file->temporary->append(data, size);
        return true;
    }

    bool sync(int fd) override { return opened(fd) != nullptr || base_.sync(fd); }

    bool close(int fd) override {
        if (OpenCopy* copy = opened(fd)) {
            *copy = open_.back();
            open_.pop_back();
            return true;
        }
        return base_.close(fd);
    }

    bool queryLink(const std::string& path, FileInfo& info) override {
        const Match m = match(path);
        if (m.file == nullptr || m.link) {
            return base_.queryLink(path, info);  // links stay what they are on the disk
        }
        return describe(path, info, [] { return false; });
    }

    bool queryPath(const std::string& path, FileInfo& info) override {
        // The directory of a transaction's file, as judged at its beginning.
        auto directory = identities_.find(path);
        if (directory != identities_.end()) {
            info = directory->second;
            return true;
        }
        return describe(path, info, [&] { return base_.queryPath(path, info); });
    }

    bool queryOpen(int fd, FileInfo& info) override {
        OpenCopy* copy = opened(fd);
        if (copy == nullptr) {
            return base_.queryOpen(fd, info);
        }
        info = describeCopy(*copy->file, copy->kind == Kind::Temporary, content(*copy));
        return true;
    }

    bool readLink(const std::string& path, std::string& target) override { return base_.readLink(path, target); }

    int createExclusive(const std::string& path) override {
        const Match m = match(path);
        if (m.file == nullptr || !m.temporary) {
            return m.file == nullptr ? base_.createExclusive(path) : failWith(EEXIST);
        }
        if (m.file->temporary) {
            return failWith(EEXIST);
        }
        // The memory of the copy that the last replace left behind is
        // used again: a replace of a large copy then costs no new pages.
        m.file->temporary.emplace(std::move(m.file->spare));
        m.file->temporary->clear();
        if (const std::optional<std::string_view> now = served(*m.file)) {
            m.file->temporary->reserve(now->size() + 4096);
        }
        return open(m);
    }

    bool setOwner(int fd, uid_t owner, gid_t group) override {
        return opened(fd) != nullptr || base_.setOwner(fd, owner, group);
    }
    bool setMode(int fd, mode_t mode) override { return opened(fd) != nullptr || base_.setMode(fd, mode); }

    bool rename(const std::string& from, const std::string& to) override {
        const Match source = match(from);
        const Match destination = match(to);
        if (source.file == nullptr && destination.file == nullptr) {
            renamedInMemory_ = false;
            return base_.rename(from, to);
        }
        if (source.file == nullptr || !source.temporary || destination.file != source.file ||
            destination.temporary || !source.file->temporary) {
            errno = EXDEV;
            return false;
        }
        CopiedFile& file = *source.file;
        file.changed = true;
        if (focused(file)) {
            replacePiece(file);
        } else {
            (void)file.whole();
            if (file.bytes) {
                file.spare = file.bytes->release();
            }
            file.bytes.emplace(std::move(*file.temporary));
            file.pieces.drop();
        }
        file.temporary.reset();
        renamedInMemory_ = true;
        return true;
    }

    bool remove(const std::string& path) override {
        const Match m = match(path);
        if (m.file == nullptr) {
            return base_.remove(path);
        }
        if (!exists(m)) {
            errno = ENOENT;
            return false;
        }
        if (m.temporary) {
            m.file->temporary.reset();
        } else {
            focus_.reset();
            m.file->changed = true;
            m.file->bytes.reset();
            m.file->wholeKnown = true;
            m.file->pieces.drop();
        }
        return true;
    }

    // A replace of a copy has nothing on the disk to flush.
    bool syncDirectory(const std::string& dir, int sameFileSystem) override {
        return renamedInMemory_ || base_.syncDirectory(dir, sameFileSystem);
    }
    bool inMemory(const std::string& path) override {
        const Match m = match(path);
        return (m.file != nullptr && !m.link) || base_.inMemory(path);
    }
    mode_t newFileMode() override { return base_.newFileMode(); }
    bool mayFollowLink(const std::string& path) override { return base_.mayFollowLink(path); }
    bool mayReplace(const std::string& path, const FileInfo& info) override {
        return match(path).file != nullptr || base_.mayReplace(path, info);
    }
    int openLockFile(const std::string& path, mode_t mode, bool& created) override {
        return base_.openLockFile(path, mode, created);
    }
    LockStatus tryLock(int fd) override { return base_.tryLock(fd); }
    bool touch(int fd) override { return base_.touch(fd); }
    std::int64_t clockNs() override { return base_.clockNs(); }
    void sleepNs(std::int64_t ns) override { base_.sleepNs(ns); }
    bool currentDirectory(std::string& dir) override { return base_.currentDirectory(dir); }

private:
    enum class Kind { Whole, Piece, Temporary };
    struct OpenCopy {
        int fd;
        CopiedFile* file;
        Kind kind;
        SectionPieces::Place place;  // Kind::Piece
        std::size_t position;
    };
    struct Focus {
        CopiedFile* file;
        SectionPieces::Place place;
    };

    static int failWith(int error) noexcept {
        errno = error;
        return -1;
    }

    bool focused(const CopiedFile& file) const noexcept { return focus_ && focus_->file == &file; }

    // What a read of the file finds now: the focused piece, or the whole copy.
    std::optional<std::string_view> served(CopiedFile& file) {
        if (focused(file)) {
            return focus_->place->text;
        }
        if (!file.whole()) {
            return std::nullopt;
        }
        return file.bytes->view();
    }

    OpenCopy* opened(int fd) noexcept {
        for (OpenCopy& copy : open_) {
            if (copy.fd == fd) {
                return &copy;
            }
        }
        return nullptr;
    }

    bool exists(const Match& m) const noexcept {
        return m.temporary ? m.file->temporary.has_value() : m.file->bytes.has_value();
    }

    int open(const Match& m) {
        const int fd = nextFd_++;
        OpenCopy copy{fd, m.file, Kind::Whole, {}, 0};
        if (m.temporary) {
            copy.kind = Kind::Temporary;
        } else if (focused(*m.file)) {
            copy.kind = Kind::Piece;
            copy.place = focus_->place;
        }
        open_.push_back(copy);
        return fd;
    }

    std::optional<std::string_view> content(OpenCopy& copy) {
        switch (copy.kind) {
            case Kind::Temporary:
                if (!copy.file->temporary) {
                    return std::nullopt;
                }
                return std::string_view(*copy.file->temporary);
            case Kind::Piece:
                if (!focused(*copy.file) || focus_->place != copy.place) {
                    return std::nullopt;
                }
                return copy.place->text;
            case Kind::Whole:
                break;
        }
        return served(*copy.file);
    }

    // The focused section's piece takes the replacement's text. When the
    // text no longer reads as sections of their own, the copy is held whole
    // from then on.
    void replacePiece(CopiedFile& file) {
        std::optional<SectionPieces::Place> first;
        std::string whole;
        if (file.pieces.replace(focus_->place, *file.temporary, first, whole)) {
            file.wholeKnown = false;
            if (first) {
                focus_->place = *first;
            } else {
                focus_.reset();
            }
        } else {
            file.bytes.emplace(std::move(whole));
            file.wholeKnown = true;
            focus_.reset();
        }
        // The replaced piece's memory serves the next replacement.
        file.spare = std::move(*file.temporary);
    }

    static FileInfo describeCopy(const CopiedFile& file, bool temporary, std::optional<std::string_view> data) {
        FileInfo info = file.info;
        info.exists = true;
        info.isRegular = true;
        info.isSymlink = false;
        info.size = data ? data->size() : 0;
        if (temporary) {
            info.inode = ~info.inode;
        }
        return info;
    }

    template <typename Otherwise>
    bool describe(const std::string& path, FileInfo& info, Otherwise otherwise) {
        const Match m = match(path);
        if (m.file == nullptr) {
            return otherwise();
        }
        if (!exists(m)) {
            info = FileInfo{};
            errno = ENOENT;
            return false;
        }
        info = describeCopy(*m.file, m.temporary,
                            m.temporary ? std::optional<std::string_view>(*m.file->temporary) : served(*m.file));
        return true;
    }

    // The names judged, by full name, looked up by any view of one.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    using JudgedNames = std::unordered_map<std::string, Match, NameHash, std::equal_to<>>;
    using JudgedName = JudgedNames::value_type;

    // The two full names judged last are asked about first (an entry of the
    // map stays where it is until the map is cleared).
    void remember(JudgedName& judged) noexcept {
        if (recentlyJudged_[0] != &judged) {
            recentlyJudged_[1] = recentlyJudged_[0];
            recentlyJudged_[0] = &judged;
        }
    }
    void forgetJudged() noexcept {
        judged_.clear();
        recentlyJudged_ = {};
    }

    FileServices& base_;
    // The copies open now: a few at a time, found by a walk.
    std::vector<OpenCopy> open_;
    static constexpr std::size_t kJudgedNames = 4096;
    JudgedNames judged_;
    std::array<JudgedName*, 2> recentlyJudged_{};
    std::unordered_map<std::string, std::string> directories_;
    std::unordered_map<std::string, FileInfo> identities_;
    std::optional<Focus> focus_;
    int nextFd_ = 1 << 29;  // far above the descriptors of the system
    bool renamedInMemory_ = false;
};

// The transactions of this thread; they end with it, unwritten.
struct ThreadTransactions {
    std::unique_ptr<CopyServices> services;

    ~ThreadTransactions() { endAll(); }

    CopyServices& get() {
        // Services made over other base services (a test's) are made anew.
        if (services && services->files.empty() && !services->over(baseFileServices())) {
            services.reset();
        }
        if (!services) {
            services = std::make_unique<CopyServices>(baseFileServices());
        }
        return *services;
    }

    void endAll() noexcept {
        setThreadFileServices(nullptr);
        if (services) {
            services->unfocus();
            services->forgetNames();
            services->files.clear();  // each lock is let go
        }
    }

    // Takes the file out of the transactions (its lock with it).
    std::unique_ptr<CopiedFile> take(CopiedFile* file) noexcept {
        std::unique_ptr<CopiedFile> taken;
        auto& files = services->files;
        for (auto at = files.begin(); at != files.end(); ++at) {
            if (at->get() == file) {
                taken = std::move(*at);
                files.erase(at);
                break;
            }
        }
        services->forgetNames();
        if (files.empty()) {
            setThreadFileServices(nullptr);
        }
        return taken;
    }
};

thread_local ThreadTransactions transactions;

// The file of this thread's transaction on `fileName`, or nullptr.
CopiedFile* transactionOf(std::string_view fileName) {
    if (!transactions.services || transactions.services->files.empty()) {
        return nullptr;
    }
    return transactions.services->match(fileName).file;
}

bool holdsNul(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

// The whole file, every byte; none when there is no file.
bool readWhole(FileServices& fs, const std::string& target, std::optional<CopyText>& bytes, FileError* why) {
    int fd = -1;
    const OpenStatus opened = fs.openRead(target, fd);
    if (opened == OpenStatus::NotFound) {
        bytes.reset();
        return true;
    }
    if (opened != OpenStatus::Ok) {
        fail(why, FileFailure::Unreadable, errno);
        return false;
    }
    struct Closer {
        FileServices& fs;
        int fd;
        ~Closer() { (void)fs.close(fd); }
    } closer{fs, fd};
    std::unique_ptr<HeldCopy> held;
    if (fs.holdCopy(fd, held)) {
        bytes.emplace(std::move(held));
        return true;
    }
    // Read straight into the copy, at the file's size (and on, should it
    // have grown meanwhile).
    std::string data;
    FileInfo info;
    std::size_t room = fs.queryOpen(fd, info) ? static_cast<std::size_t>(info.size) + 1 : 0;
    if (room < kReadStep) {
        room = kReadStep;
    }
    std::size_t used = 0;
    for (;;) {
        if (used == data.size()) {
            data.resize(used == 0 ? room : used * 2);
        }
        const long got = fs.read(fd, data.data() + used, data.size() - used);
        if (got < 0) {
            fail(why, FileFailure::Unreadable, errno);
            return false;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    data.resize(used);
    bytes.emplace(std::move(data));
    return true;
}

// Writes a copy over its file: as long as the copy's bytes repeat the
// file's, line by line, nothing is written, so that a copy that came back to
// the file's bytes leaves the file alone. From the first byte that differs
// on, the rest of the copy is written as it is.
class CopyWriter {
public:
    // `size`: the copy's size. A copy of another size than the file cannot
    // repeat it, and the file is not read for that.
    CopyWriter(InputFile* input, TextWriter& out, std::uint64_t size)
        : reader_(input != nullptr ? &input->lines() : nullptr), out_(out) {
        FileInfo info;
        same_ = input != nullptr && input->describe(info) && info.size == size;
    }

    void put(std::string_view text) {
        while (same_ && !text.empty()) {
            if (pending_.empty()) {
                Line line;
                if (!reader_->next(line)) {
                    same_ = false;
                    break;
                }
                pending_ = line.raw();
                pendingOffset_ = line.offset;
            }
            const std::size_t n = std::min(pending_.size(), text.size());
            if (pending_.substr(0, n) != text.substr(0, n)) {
                same_ = false;
                break;
            }
            out_.copy(pendingOffset_, pending_.data(), n);
            pending_.remove_prefix(n);
            pendingOffset_ += n;
            text.remove_prefix(n);
        }
        out_.raw(text.data(), text.size());
    }

    // The copy ended: the file must end there too for nothing to be written.
    void end() {
        if (!same_) {
            return;
        }
        Line line;
        const bool more = !pending_.empty() || reader_->next(line) || reader_->endedAtCtrlZ() || reader_->failed();
        out_.inputEnded(reader_->consumed(), more);
    }

private:
    LineReader* reader_;
    TextWriter& out_;
    bool same_ = false;
    std::string_view pending_;  // the rest of the file's current line
    std::uint64_t pendingOffset_ = 0;
};

}  // namespace

int IniBeginTransaction(std::string_view fileName, FileError* why) {
    if (fileName.empty()) {
        fail(why, FileFailure::EmptyName);
        return -1;
    }
    if (holdsNul(fileName)) {
        fail(why, FileFailure::Unreadable, ENOENT);
        return -1;
    }
    try {
        if (transactionOf(fileName) != nullptr) {
            fail(why, FileFailure::TransactionBegun);
            return -1;
        }
        FileServices& base = baseFileServices();
        auto file = std::make_unique<CopiedFile>();
        if (!resolveSaveTarget(base, IniFullPath(fileName), file->target, why)) {
            return -1;
        }
        file->directory = transactions.get().directoryKey(file->target);
        file->name = baseNameOf(file->target);
        file->lock = WriteLock::hold(file->target, why);
        if (!file->lock.held()) {
            return -1;
        }
        FileInfo info;
        if (base.queryLink(file->target, info)) {
            if (!info.isRegular) {
                fail(why, FileFailure::NotRegular);
                return -1;
            }
            file->info = info;
        } else {
            file->info.mode = base.newFileMode();
        }
        if (!readWhole(base, file->target, file->bytes, why)) {
            return -1;
        }
        CopyServices& services = transactions.get();
        services.files.push_back(std::move(file));
        services.forgetNames();
        setThreadFileServices(&services);
        return 0;
    } catch (const std::bad_alloc&) {
        fail(why, FileFailure::OutOfMemory);
        return -2;
    }
}

int IniCommitTransaction(std::string_view fileName, FileError* why) {
    try {
        CopiedFile* found = holdsNul(fileName) ? nullptr : transactionOf(fileName);
        if (found == nullptr) {
            fail(why, FileFailure::NoTransaction);
            return -1;
        }
        // Out of the transaction first: the replace then reaches the disk.
        std::unique_ptr<CopiedFile> file = transactions.take(found);
        if (!file->changed || !file->bytes) {
            return 0;  // nothing changed: nothing is written
        }
        // The replace writes nothing either when the copy came back to the
        // bytes of the file.
        return IniReplaceFile(file->target, &file->lock, why, true, [&](InputFile* input, TextWriter& out) {
            std::uint64_t size = 0;
            if (file->wholeKnown) {
                size = file->bytes->size();
            } else {
                file->pieces.visit([&](std::string_view text) { size += text.size(); });
            }
            CopyWriter writer(input, out, size);
            if (file->wholeKnown) {
                writer.put(file->bytes->view());
            } else {
                file->pieces.visit([&](std::string_view text) { writer.put(text); });
            }
            writer.end();
            return out.flush() ? ProduceStatus::Ok : ProduceStatus::WriteFailed;
        });
    } catch (const std::bad_alloc&) {
        fail(why, FileFailure::OutOfMemory);
        return -2;
    }
}

int IniRollbackTransaction(std::string_view fileName, FileError* why) {
    try {
        CopiedFile* found = holdsNul(fileName) ? nullptr : transactionOf(fileName);
        if (found == nullptr) {
            fail(why, FileFailure::NoTransaction);
            return -1;
        }
        (void)transactions.take(found);
        return 0;
    } catch (const std::bad_alloc&) {
        fail(why, FileFailure::OutOfMemory);
        return -2;
    }
}

void IniEndThreadTransactions() noexcept { transactions.endAll(); }

TransactionFocus::TransactionFocus(std::string_view fileName, std::string_view sectionName) noexcept {
    if (!transactions.services || transactions.services->files.empty() || holdsNul(fileName)) {
        return;
    }
    try {
        const CopyServices::Match m = transactions.services->match(fileName);
        if (m.file != nullptr && !m.temporary) {
            inTransaction_ = true;
            focused_ = transactions.services->focus(*m.file, sectionName);
        }
    } catch (const std::bad_alloc&) {
        // Without the focus the call works on the whole copy.
    }
}

TransactionFocus::~TransactionFocus() {
    if (focused_ && transactions.services) {
        transactions.services->unfocus();
    }
}

}  // namespace quillet
