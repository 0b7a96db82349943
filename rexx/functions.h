// The REXX functions, one per entry point, free of the interpreter's types
// so that they run against a test double of the host.
//
// Each writes its result text into `result`, tells what the entry point
// answers the interpreter, and sets context.failure when the answer is a
// failure. Results (as text):
//   IniLoadFuncs, IniDropFuncs  empty; IncorrectCall when given arguments
//   IniOpen      handle > 0; 0 nothing opened; -2 memory ran out;
//                -5 with the option create, a name that cannot be stored
//   IniClose     0; IniSave 0 written, -1 not written, -5 a file name
//                holding a NUL byte
//   IniCopy      the target's handle during the call, 0 target could be
//                neither opened nor created, -1 no such source section or
//                target not written, -2 memory (nothing written); -5
//                malformed call of any of the three, or a target that
//                cannot be stored
//   IniGet       the value (empty when absent); "-2" memory;
//   IniBool      1, 0, -1 absent;
//   IniDel, IniSet  0, -1 no such open section, no section named, file
//                not read or not written, -2 memory, -5 a name or value
//                that cannot be stored;
//   IniEnum      the number of keys; IniSet with too few arguments 1;
//                with too few arguments the others give an empty text
//   IniLoad      the section's handle during the call, 0 not found,
//                -2 memory, -5 too few arguments
//   IniEnumSections  the number of sections; 0 also when the file cannot
//                be opened, or (with no variable set) read whole, or too
//                few arguments; -2 memory ran out
//   IniError     the text of the thread's last failure, '' when the last
//                call succeeded
//   IniDelSection and IniGet with a default: dispatched_functions.h
#pragma once

#include <string>
#include <string_view>

#include "rexx/call_failure.h"
#include "rexx/call_frame.h"
#include "rexx/host_interface.h"
#include "store/section_store.h"

namespace quillet {

struct CallContext {
    SectionStore& store;
    RexxHost& host;
    // Why the call failed; left as it is when it succeeded.
    CallFailure failure{};
    // The text of this thread's last failure, for IniError (none: '').
    const std::string* lastFailure = nullptr;
    // Set by IniError, the one function that leaves the last failure as it is.
    bool keepsLastFailure = false;
};

// A section opened for one call: closed when the call ends, on every path.
class OneCallSection {
public:
    explicit OneCallSection(SectionStore& store) noexcept : store_(store) {}
    OneCallSection(const OneCallSection&) = delete;
    OneCallSection& operator=(const OneCallSection&) = delete;
    ~OneCallSection() {
        if (handle_ > 0) {
            store_.IniCloseSection(handle_);
        }
    }
    // Takes an open's result: a handle above 0 is closed at the end.
    void hold(int handle) noexcept {
        if (handle > 0) {
            handle_ = static_cast<std::int16_t>(handle);
        }
    }

private:
    SectionStore& store_;
    std::int16_t handle_ = 0;
};

using EntryFunction = EntryStatus (*)(std::string_view calledName, const Args& args,
                                      CallContext& context, std::string& result);

EntryStatus iniLoadFuncs(std::string_view calledName, const Args& args, CallContext& context,
                         std::string& result);
EntryStatus iniDropFuncs(std::string_view calledName, const Args& args, CallContext& context,
                         std::string& result);
EntryStatus iniOpen(std::string_view calledName, const Args& args, CallContext& context,
                    std::string& result);
EntryStatus iniOther(std::string_view calledName, const Args& args, CallContext& context,
                     std::string& result);
EntryStatus iniHandle(std::string_view calledName, const Args& args, CallContext& context,
                      std::string& result);
EntryStatus iniSetFunc(std::string_view calledName, const Args& args, CallContext& context,
                       std::string& result);
EntryStatus iniLoadRx(std::string_view calledName, const Args& args, CallContext& context,
                      std::string& result);
EntryStatus iniEnumSect(std::string_view calledName, const Args& args, CallContext& context,
                        std::string& result);
// IniError, served by IniOther: the text of the thread's last failure.
EntryStatus iniError(std::string_view calledName, const Args& args, CallContext& context,
                     std::string& result);

}  // namespace quillet
