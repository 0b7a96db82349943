/*
 * Registers the rows of the function table with the calling interpreter, and takes them away again
 * together with the loader's own name. Both entry points clear the result first and refuse any
 * argument before they change anything, so success answers an empty string.
 */
#include "inifile/transaction.h"
#include "rexx/function_table.h"
#include "rexx/functions.h"

namespace quillet {

namespace {

// What IniDropFuncs takes away: every row of the table, then IniLoadFuncs.
constexpr auto kDroppedNames = [] {
    std::array<const char*, kFunctionTable.size() + 1> names{};
    for (std::size_t i = 0; i < kFunctionTable.size(); ++i) {
        names[i] = kFunctionTable[i].rexxName;
    }
    // With N rows the loop fills slots 0 to N-1, and the loader takes slot N.
    names.back() = kLoadFuncsName;
    return names;
}();

}  // namespace

EntryStatus iniLoadFuncs(std::string_view, const Args& args, CallContext& context, std::string& result) {
    result.clear();
    if (args.count() > 0) {
        context.failure = CallFailure::of(FailureCause::TakesNoArguments);
        return EntryStatus::IncorrectCall;
    }
    // registerFunction reports nothing back, so a name the interpreter refuses does not stop the
    // remaining rows.
    for (const FunctionRow& row : kFunctionTable) {
        context.host.registerFunction(row.rexxName, row.entryName);
    }
    return EntryStatus::Handled;
}

EntryStatus iniDropFuncs(std::string_view, const Args& args, CallContext& context, std::string& result) {
    result.clear();
    if (args.count() > 0) {
        context.failure = CallFailure::of(FailureCause::TakesNoArguments);
        return EntryStatus::IncorrectCall;
    }
    // Transactions that the thread left open end unwritten.
    IniEndThreadTransactions();
    context.host.deregisterFunctions(kDroppedNames);
    return EntryStatus::Handled;
}

}  // namespace quillet
