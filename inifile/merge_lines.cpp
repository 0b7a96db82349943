/*
 * Lays out the lines that a merge writes itself, appending them to a TextWriter; an added key or
 * header first looks at how the output ends.
 */
#include "inifile/merge_lines.h"

namespace quillet {

bool keepsItsName(const Line& line) noexcept {
    return line.end != LineEnd::None || line.body.find(']') != std::string_view::npos ||
           line.body.find('\0') != std::string_view::npos;
}

void writeKeyLine(TextWriter& out, std::string_view name, std::optional<std::string_view> value) {
    if (!name.empty() && (name.front() == '[' || name.front() == ';')) {
        out.text(" ");
    }
    out.text(name);
    out.text(" = ");
    // Without a value the line still gets its '=', so shapeOf reads it as a key with an empty
    // value.
    if (value) {
        out.text(*value);
    }
    out.text("\n");
}

void writeAddedKeyLine(TextWriter& out, std::string_view name, std::optional<std::string_view> value) {
    if (!out.atLineStart()) {
        out.text("\n");
    }
    writeKeyLine(out, name, value);
}

// Written in parts: a long value goes out from where it stands, uncopied.
void writeChangedKeyLine(TextWriter& out, std::string_view body, LineEnd end, std::size_t valueStart,
                         std::string_view value) {
    // The old body from valueStart on is dropped, trailing blanks too: "k = old  " with valueStart
    // 4 and value "new" becomes "k = new".
    out.raw(body.data(), valueStart);
    out.raw(value.data(), value.size());
    if (end != LineEnd::None) {
        const std::string_view lineEnd = lineEndText(out.lineEnd());
        out.raw(lineEnd.data(), lineEnd.size());
    }
}

void writeNewHeader(TextWriter& out, std::string_view sectionName) {
    if (!out.empty()) {
        if (!out.atLineStart()) {
            out.text("\n");
        }
        // Asked only once the last line is ended: after "a=1" one line end closes that line, a
        // second makes the empty one.
        if (!out.endsWithEmptyLine()) {
            out.text("\n");
        }
    }
    out.text("[");
    out.text(sectionName);
    out.text("]\n");
}

}  // namespace quillet
