// How the merge writes the lines it does not copy: a changed key line, a new
// key line, a new section. The merge of an open section and the one-key
// writes share them, so that both give a file the same bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "inifile/text_stream.h"

namespace quillet {

// Whether the merge may write into the section of this header line: not
// when the save would change the name the line gives. A line with neither
// ']' nor a line end is named by all of its text, and the line end it must
// get before anything can follow it would become part of its name; the
// section is then appended as a header of its own. A NUL byte ends the
// judged text, so a line with one keeps its name whatever follows the NUL.
[[nodiscard]] bool keepsItsName(const Line& line) noexcept;

// A key line `name = value` with the writer's line end. A name that begins
// with '[' or ';' gets one blank in front (the line would read as a header
// or a comment), which the reader trims again.
void writeKeyLine(TextWriter& out, std::string_view name, std::optional<std::string_view> value);

// A key line added after the line written last: that line gets a line end
// first when it has none (it was the file's last line).
void writeAddedKeyLine(TextWriter& out, std::string_view name, std::optional<std::string_view> value);

// A key line whose value changed: its bytes up to `valueStart` stay, the new
// value follows, and the line ends like the file's first line (the writer's
// line end); a last line without a line end stays without one.
void writeChangedKeyLine(TextWriter& out, std::string_view body, LineEnd end, std::size_t valueStart,
                         std::string_view value);

// The header line of a section that the file lacks, at the end of what was
// written: after one empty line, unless the output is empty or already ends
// with one.
void writeNewHeader(TextWriter& out, std::string_view sectionName);

}  // namespace quillet
