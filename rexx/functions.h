// The REXX functions, one per entry point, free of the interpreter's types
// so that they run against a test double of the host.
//
// Each writes its result text into `result` and tells what the entry point
// answers the interpreter. Results (as text):
//   IniLoadFuncs, IniDropFuncs  empty; IncorrectCall when given arguments
//   IniOpen      handle > 0; 0 nothing opened; -2 memory ran out
//   IniClose     0; IniSave 0 written, -1 not written;
//   IniCopy      the target's handle during the call, 0 target could be
//                neither opened nor created, -1 target not written, -2
//                memory; -5 malformed call of any of the three
//   IniGet       the value (empty when absent); IniBool 1, 0, -1 absent;
//   IniDel, IniSet  0, or -1 file not read or not written / -2 memory
//                (by name);
//   IniEnum      the number of keys; IniSet with too few arguments 1;
//                with too few arguments the others give an empty text
//   IniLoad      the section's handle during the call, 0 not found,
//                -2 memory, -5 too few arguments
//   IniEnumSections  the number of sections; 0 also when the file cannot
//                be opened, or (with no variable set) read whole, or too
//                few arguments; -2 memory ran out
//   IniDelSection and IniGet with a default: dispatched_functions.h
#pragma once

#include <string>
#include <string_view>

#include "rexx/call_frame.h"
#include "rexx/host_interface.h"
#include "store/section_store.h"

namespace quillet {

struct CallContext {
    SectionStore& store;
    RexxHost& host;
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

}  // namespace quillet
