// Where a call works. Every function that takes a section either by its
// handle or by name with its file asks here, and nowhere else is it decided.
//
// A section named with its file is routed, for the time of the call, to this
// thread's transaction on that file when there is one: the call's reads and
// saves of the file then work on the transaction's copy, on that section
// alone (see TransactionFocus). Without a transaction it changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inifile/transaction.h"
#include "rexx/call_frame.h"

namespace quillet {

class CallTarget {
public:
    // `at`: the argument that holds the handle or the section name, the
    // file name following it; `namedForm`: the call has the arguments of its
    // by-name form. By name when it has them and args[at] does not read as
    // a handle.
    CallTarget(const Args& args, std::size_t at, bool namedForm);
    // A section that the call names with its file, as IniOpen, IniLoad and
    // a copy's or a save's target do.
    CallTarget(std::string_view section, std::string_view file);
    CallTarget(const CallTarget&) = delete;
    CallTarget& operator=(const CallTarget&) = delete;

    [[nodiscard]] bool byName() const noexcept { return byName_; }
    // By handle: the handle as the argument reads (0 when it names none).
    [[nodiscard]] std::int16_t handle() const noexcept { return handle_; }
    // By name: the section and the file as the procedure gave them.
    [[nodiscard]] std::string_view section() const noexcept { return section_; }
    [[nodiscard]] std::string_view file() const noexcept { return file_; }
    // By name: the file's full name (IniFullPath), made once for the call.
    [[nodiscard]] const std::string& fullFile() const noexcept { return fullFile_; }
    // By name: whether the file is this thread's transaction's, whose lock
    // then covers the call's save.
    [[nodiscard]] bool inTransaction() const noexcept { return focus_ && focus_->inTransaction(); }

private:
    bool byName_ = false;
    std::int16_t handle_ = 0;
    std::string_view section_;
    std::string_view file_;
    std::string fullFile_;
    std::optional<TransactionFocus> focus_;
};

}  // namespace quillet
