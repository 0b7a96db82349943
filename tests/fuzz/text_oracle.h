// An independent, plain reading of INI text, written out step by step from
// the format's rules and sharing no code with the library, so that the fuzz
// targets can compare what the library loads with what the bytes say.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::fuzz::oracle {

inline constexpr char kCtrlZ = '\x1A';
inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A line as read.
struct Line {
    // Its bytes as they stand in the file, line end included.
    std::string raw;
    // Its bytes without the line end, and the line end: "\n", "\r\n", or
    // nothing (the last line may have none).
    std::string body;
    std::string end;
    // Its bytes with a CR LF read as LF, with its LF when it has one.
    std::string bytes;
    // The text that the format judges: without a byte-order mark on the
    // first line, and up to the first NUL byte.
    std::string judged;
};

// Blanks are exactly HT, LF, VT, FF, CR and space.
inline bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

inline std::string trim(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && isBlank(s[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(s[end - 1])) {
        --end;
    }
    return std::string(s.substr(begin, end - begin));
}

inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

inline bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

inline std::string foldAll(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = fold(c);
    }
    return out;
}

// The bytes that a reading takes in: nothing from the first Ctrl-Z on.
inline std::string_view readPart(std::string_view file) {
    std::size_t z = file.find(kCtrlZ);
    return z == std::string_view::npos ? file : file.substr(0, z);
}

// The lines of the file: they end at LF, a CR right before the LF belongs
// to the line end, any other CR is an ordinary byte.
inline std::vector<Line> linesOf(std::string_view file) {
    const std::string_view text = readPart(file);
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        Line line;
        line.raw = std::string(text.substr(start, end - start));
        line.body = line.raw;
        if (lf != std::string_view::npos) {
            const bool crlf = line.raw.size() >= 2 && line.raw[line.raw.size() - 2] == '\r';
            line.end = crlf ? "\r\n" : "\n";
            line.body.resize(line.raw.size() - line.end.size());
            line.bytes = line.body + "\n";
        } else {
            line.bytes = line.body;
        }
        std::string judged = line.bytes;
        if (lines.empty() && judged.compare(0, kBom.size(), kBom) == 0) {
            judged.erase(0, kBom.size());
        }
        std::size_t nul = judged.find('\0');
        if (nul != std::string::npos) {
            judged.resize(nul);
        }
        line.judged = std::move(judged);
        lines.push_back(std::move(line));
        start = end;
    }
    return lines;
}

inline bool isHeader(const Line& line) { return !line.judged.empty() && line.judged[0] == '['; }

// The section name of a header line: after '[' up to the first ']', or to
// the end of the judged text (its LF included) when there is no ']'.
inline std::string headerName(const Line& line) {
    std::string rest = line.judged.substr(1);
    std::size_t close = rest.find(']');
    return close == std::string::npos ? rest : rest.substr(0, close);
}

// Index of the first header line that names `section`; lines.size() if none.
inline std::size_t findSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isHeader(lines[i]) && sameName(headerName(lines[i]), section)) {
            return i;
        }
    }
    return lines.size();
}

// A key line split: the name and the value without the blanks around
// them, and where the value begins in the line (after '=' and the blanks
// behind it), so that a line given a new value can be predicted.
struct KeyLine {
    std::string name;
    std::string value;
    std::size_t valueStart = 0;
};

// The key of a line that is no header: nothing for an empty text, a
// comment or a line without '='. `line` must not be the file's first line
// when it holds a byte-order mark (the value's place counts from the
// judged text).
inline std::optional<KeyLine> keyLineOf(const Line& line) {
    std::string text = line.judged;
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (text.empty() || text[0] == ';' || text[0] == '[') {
        return std::nullopt;
    }
    std::size_t eq = text.find('=');
    if (eq == std::string::npos) {
        return std::nullopt;
    }
    KeyLine key;
    key.name = trim(text.substr(0, eq));
    key.value = trim(text.substr(eq + 1));
    key.valueStart = eq + 1;
    while (key.valueStart < text.size() && isBlank(text[key.valueStart])) {
        ++key.valueStart;
    }
    return key;
}

using Keys = std::vector<std::pair<std::string, std::string>>;

// The keys of the section whose header is lines[header]: every key line up
// to the next header line, in file order.
inline Keys sectionKeys(const std::vector<Line>& lines, std::size_t header) {
    Keys keys;
    for (std::size_t i = header + 1; i < lines.size() && !isHeader(lines[i]); ++i) {
        if (std::optional<KeyLine> key = keyLineOf(lines[i])) {
            keys.emplace_back(key->name, key->value);
        }
    }
    return keys;
}

}  // namespace quillet::fuzz::oracle
