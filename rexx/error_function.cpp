#include "rexx/functions.h"

namespace quillet {

// IniError(): why the last call of this thread that failed did so, or ''
// when the last call succeeded. It takes no arguments (any it is given are
// ignored, as every function ignores arguments beyond its own), and it is
// the one call that leaves the last failure as it is.
EntryStatus iniError(std::string_view, const Args&, CallContext& context, std::string& result) {
    context.keepsLastFailure = true;
    result = context.lastFailure != nullptr ? *context.lastFailure : std::string();
    return EntryStatus::Handled;
}

}  // namespace quillet
