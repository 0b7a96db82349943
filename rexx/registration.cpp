#include "inifile/transaction.h"
#include "rexx/function_table.h"
#include "rexx/functions.h"

namespace quillet {

EntryStatus iniLoadFuncs(std::string_view, const Args& args, CallContext& context, std::string& result) {
    result.clear();
    if (args.count() > 0) {
        context.failure = CallFailure::of(FailureCause::TakesNoArguments);
        return EntryStatus::IncorrectCall;
    }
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
    for (const FunctionRow& row : kFunctionTable) {
        context.host.deregisterFunction(row.rexxName);
    }
    context.host.deregisterFunction(kLoadFuncsName);
    return EntryStatus::Handled;
}

}  // namespace quillet
