// What a line of an INI file is. Every reader of the format (finding a
// section, loading it, the merge, removing and renaming a section, the
// section list) asks this one place, so that none of them can judge a line
// differently from the others.
//
// A line is judged without its line end, without a UTF-8 byte-order mark
// when it is the file's first line, and up to its first NUL byte:
//   - Blank:   the line holds nothing at all (it is just a line end);
//   - Header:  its first byte is '['; the name is the text after '[' up to
//              the first ']', or, without a ']', the rest of the line with
//              its line end read as one LF;
//   - Comment: its first byte is ';';
//   - Key:     it holds '='; the name is the text before the first '=', the
//              value the text after it, both without blanks (HT, LF, VT,
//              FF, CR, space) at either end;
//   - Other:   anything else (kept by every writer, read by none).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "inifile/text_stream.h"

namespace quillet {

enum class LineKind { Blank, Header, Comment, Key, Other };

struct LineShape {
    LineKind kind = LineKind::Other;
    // Header: the name as it stands in the line (see nameTakesLineEnd);
    // Key: the name without the blanks around it. A view into the line.
    std::string_view name;
    // Header without ']' on a line with a line end: the name goes on with
    // an LF that the line does not hold as such.
    bool nameTakesLineEnd = false;
    // Key: the value without the blanks around it, and where it begins in
    // the line's body (after '=' and the blanks behind it), so that a new
    // value can take its place with the rest of the line's layout kept.
    std::string_view value;
    std::size_t valueStart = 0;
    // Header: where the name begins in the line's body.
    std::size_t nameStart = 0;
};

// `body`: the line without its line end; `firstLine`: it is the file's
// first line.
[[nodiscard]] LineShape shapeOf(std::string_view body, LineEnd end, bool firstLine) noexcept;
[[nodiscard]] inline LineShape shapeOf(const Line& line, bool firstLine) noexcept {
    return shapeOf(line.body, line.end, firstLine);
}

// A quick test for loops that look for one key among many lines: false
// only when the line (not the file's first) cannot be a key line named
// `name`, as shapeOf would judge it; true says nothing (ask shapeOf).
[[nodiscard]] bool mayBeKeyLineOf(std::string_view body, std::string_view name) noexcept;

// The first bytes of the lines of a section that a search for its key line
// named `keyName` (not empty) must look at, for
// LineReader::skipLinesNotStartingWith: a header's '[', the blanks (a blank
// line, a key line with blanks before its name), and the name's first byte
// in either case. Every other line is none of these.
[[nodiscard]] std::string keyLineStarts(std::string_view keyName);

// Whether a header's name is `wanted` (ASCII letters without regard to case).
[[nodiscard]] bool headerNamed(const LineShape& header, std::string_view wanted) noexcept;
// A header's name as a text of its own.
[[nodiscard]] std::string headerNameText(const LineShape& header);

// The blanks of the format: HT, LF, VT, FF, CR and space.
[[nodiscard]] constexpr bool isBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The text without blanks at either end.
[[nodiscard]] std::string_view trimBlanks(std::string_view s) noexcept;

// Splits a key line's text (without its line end). false when it has no '='.
[[nodiscard]] bool IniSplitKeyLine(std::string_view line, std::string_view& name,
                                   std::string_view& value) noexcept;

}  // namespace quillet
