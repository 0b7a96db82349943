// The REXX function names that IniLoadFuncs registers, each against an
// entry point of this module, in the order in which they are registered and
// deregistered. IniLoadFuncs itself is registered by the procedure. Rows
// are only ever appended: an entry point serves each new function, chosen
// by the called name, so the library keeps its eight entry points.
#pragma once

#include <array>

namespace quillet {

struct FunctionRow {
    const char* rexxName;
    const char* entryName;
};

inline constexpr std::array<FunctionRow, 20> kFunctionTable{{
    {"IniEnum", "IniHandle"},
    {"IniGet", "IniHandle"},
    {"IniBool", "IniHandle"},
    {"IniDel", "IniHandle"},
    {"IniSet", "IniSetFunc"},
    {"IniEnumSections", "IniEnumSect"},
    {"IniOpen", "IniOpen"},
    {"IniClose", "IniOther"},
    {"IniSave", "IniOther"},
    {"IniCopy", "IniOther"},
    {"IniLoad", "IniLoadRx"},
    {"IniDropFuncs", "IniDropFuncs"},
    {"IniDelSection", "IniOther"},
    {"IniError", "IniOther"},
    {"IniRenameSection", "IniOther"},
    {"IniGetAll", "IniHandle"},
    {"IniAdd", "IniSetFunc"},
    {"IniBegin", "IniOther"},
    {"IniCommit", "IniOther"},
    {"IniRollback", "IniOther"},
}};

inline constexpr const char* kLoadFuncsName = "IniLoadFuncs";

}  // namespace quillet
