/*
 * Settles whether a call works on a handle or on a section named with its file; only the named
 * form creates a TransactionFocus, which lasts as long as the CallTarget.
 */
#include "rexx/call_target.h"

#include "inifile/ini_file.h"

namespace quillet {

CallTarget::CallTarget(const Args& args, std::size_t at, bool namedForm)
    : byName_(namedForm && !readsAsHandle(args[at])) {
    if (byName_) {
        section_ = args[at];
        file_ = args[at + 1];
        fullFile_ = IniFullPath(file_);
        focus_.emplace(fullFile_, section_);
    } else {
        // Without the named form, a text such as abc lands here too and gives 0.
        handle_ = parseHandle(args[at]);
    }
}

CallTarget::CallTarget(std::string_view section, std::string_view file)
    : byName_(true), section_(section), file_(file), fullFile_(IniFullPath(file)) {
    focus_.emplace(fullFile_, section_);
}

}  // namespace quillet
