#include "inifile/line_shape.h"

#include "store/section_store.h"

namespace quillet {

std::string_view trimBlanks(std::string_view s) noexcept {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool IniSplitKeyLine(std::string_view line, std::string_view& name, std::string_view& value) noexcept {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    name = trimBlanks(line.substr(0, eq));
    value = trimBlanks(line.substr(eq + 1));
    return true;
}

LineShape shapeOf(std::string_view body, LineEnd end, bool firstLine) noexcept {
    LineShape shape;
    if (body.empty()) {
        shape.kind = end == LineEnd::None ? LineKind::Other : LineKind::Blank;
        return shape;
    }
    const std::string_view text = judgedText(body, firstLine);
    const auto skipped = static_cast<std::size_t>(text.data() - body.data());  // a byte-order mark
    if (text.empty()) {
        return shape;
    }
    if (text.front() == '[') {
        shape.kind = LineKind::Header;
        std::string_view name = text.substr(1);
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos) {
            // Without ']' the name runs to the end of the line, and on a line
            // that ends, its line end belongs to it (read as one LF).
            shape.nameTakesLineEnd = end != LineEnd::None && skipped + text.size() == body.size();
        } else {
            name = name.substr(0, close);
        }
        shape.name = name;
        shape.nameStart = skipped + 1;
        return shape;
    }
    if (text.front() == ';') {
        shape.kind = LineKind::Comment;
        return shape;
    }
    std::string_view name;
    std::string_view value;
    if (!IniSplitKeyLine(text, name, value)) {
        return shape;
    }
    shape.kind = LineKind::Key;
    shape.name = name;
    shape.value = value;
    // The value's place: after '=' and the blanks behind it (an empty value
    // begins where the judged text ends).
    const std::size_t eq = text.find('=');
    std::size_t start = eq + 1;
    while (start < text.size() && isBlank(text[start])) {
        ++start;
    }
    shape.valueStart = skipped + start;
    return shape;
}

// A key line named `name` begins with blanks, the name and then blanks or
// '=' (its judged text is a prefix of the line).
bool mayBeKeyLineOf(std::string_view body, std::string_view name) noexcept {
    std::size_t i = 0;
    while (i < body.size() && isBlank(body[i])) {
        ++i;
    }
    if (body.size() - i < name.size() || !IniNamesEqual(body.substr(i, name.size()), name)) {
        return false;
    }
    i += name.size();
    return i < body.size() && (isBlank(body[i]) || body[i] == '=');
}

bool headerNamed(const LineShape& header, std::string_view wanted) noexcept {
    if (!header.nameTakesLineEnd) {
        return IniNamesEqual(header.name, wanted);
    }
    return !wanted.empty() && wanted.back() == '\n' && IniNamesEqual(header.name, wanted.substr(0, wanted.size() - 1));
}

std::string keyLineStarts(std::string_view keyName) {
    std::string starts = "[ \t\n\v\f\r";
    if (!keyName.empty()) {
        const char first = keyName.front();
        starts.push_back(first);
        if (first >= 'a' && first <= 'z') {
            starts.push_back(static_cast<char>(first - 'a' + 'A'));
        } else if (first >= 'A' && first <= 'Z') {
            starts.push_back(static_cast<char>(first - 'A' + 'a'));
        }
    }
    return starts;
}

std::string headerNameText(const LineShape& header) {
    std::string name(header.name);
    if (header.nameTakesLineEnd) {
        name.push_back('\n');
    }
    return name;
}

}  // namespace quillet
