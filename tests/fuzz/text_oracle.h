// An independent, plain reading of INI text, written out step by step from
// the format's rules and sharing no code with the library, so that the fuzz
// targets can compare what the library loads with what the bytes say.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::fuzz::oracle {

inline constexpr char kCtrlZ = '\x1A';
inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A line as read: its bytes after CR LF was read as LF, with its LF when it
// has one.
struct Line {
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

// The bytes that a text reading delivers: nothing from the first Ctrl-Z on,
// and every CR LF as LF.
inline std::string textOf(std::string_view file) {
    std::size_t z = file.find(kCtrlZ);
    if (z != std::string_view::npos) {
        file = file.substr(0, z);
    }
    std::string text;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') {
            continue;
        }
        text += file[i];
    }
    return text;
}

inline std::vector<Line> linesOf(std::string_view file) {
    std::string text = textOf(file);
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
        Line line;
        line.bytes = text.substr(start, end - start);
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

using Keys = std::vector<std::pair<std::string, std::string>>;

// The keys of the section whose header is lines[header]: every key line up
// to the next header line, in file order.
inline Keys sectionKeys(const std::vector<Line>& lines, std::size_t header) {
    Keys keys;
    for (std::size_t i = header + 1; i < lines.size() && !isHeader(lines[i]); ++i) {
        std::string text = lines[i].judged;
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        if (text.empty() || text[0] == ';') {
            continue;
        }
        std::size_t eq = text.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        keys.emplace_back(trim(text.substr(0, eq)), trim(text.substr(eq + 1)));
    }
    return keys;
}

// The bytes that copying the file as text writes: nothing from the first
// Ctrl-Z on, and every LF as CR LF (a CR LF stays as it was).
inline std::string copiedText(std::string_view file) {
    std::string text = textOf(file);
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

}  // namespace quillet::fuzz::oracle
