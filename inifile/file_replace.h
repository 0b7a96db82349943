// Replacing a file in one step with new content made from its old content:
// the new content goes into a file under the temporary name (the target's
// name with its last byte replaced by '$'), which gets the target's owner,
// group and permission bits, is flushed to disk and then renamed over the
// target. Readers see the old file or the new one, never a part of either.
//
// Used by the merge of a section and by the removal of a section; what they
// write is theirs, how it replaces the file is this.
#pragma once

#include <optional>
#include <string_view>

#include "inifile/callable_ref.h"
#include "inifile/ini_file.h"

namespace quillet {

// What a producer of new content reports.
enum class [[nodiscard]] ProduceStatus {
    Ok,           // the output holds the new content: replace the file
    Unchanged,    // nothing to change: the file stays as it is (answer 0)
    ReadFailed,   // the input could not be read whole
    WriteFailed,  // a write to the output failed
    DamagedKeys,  // the section's key list is damaged
};

// Reads the old content from `input` (nullptr when the file does not exist)
// and writes the new content to `out`. It is called, at most once, during
// IniReplaceFile, and not kept.
using ContentProducer = CallableRef<ProduceStatus(InputFile* input, TextWriter& out)>;

// Replaces `fileName` (symbolic links followed) with what `produce` writes.
// `held`: a writers' lock the caller already holds for the file; otherwise
// one is taken for the time of the call. `createMissing`: a file that does
// not exist is created from what `produce` writes with no input; without it
// a missing file answers 0 and nothing is created.
// Results: 0 replaced (or nothing to change); -1 not written, with `why`
// (when given) telling why. The target is unchanged after every -1.
[[nodiscard]] int IniReplaceFile(std::string_view fileName, const WriteLock* held, FileError* why,
                                 bool createMissing, ContentProducer produce);

}  // namespace quillet
