/*
 * Runs one of the three transaction calls on a file and turns its outcome into the number the REXX
 * caller gets: 0 for success, -5 for malformed arguments, -2 for exhausted memory, -1 for other
 * failures.
 */
#include "inifile/transaction.h"
#include "rexx/dispatched_functions.h"

namespace quillet {

int iniTransaction(std::string_view calledName, const Args& args, CallContext& context) {
    if (args.count() != 1) {
        context.failure = CallFailure::of(FailureCause::OneArgument);
        return -5;
    }
    const std::string_view file = args[0];
    if (file.find('\0') != std::string_view::npos) {
        context.failure = CallFailure::refused(TextSubject::FileName, TextFlaw::Nul);
        return -5;
    }
    FileError why;
    int done = 0;
    if (IniNamesEqual(calledName, "IniBegin")) {
        done = IniBeginTransaction(file, &why);
    } else if (IniNamesEqual(calledName, "IniCommit")) {
        done = IniCommitTransaction(file, &why);
    } else {
        done = IniRollbackTransaction(file, &why);
    }
    // Tested before the general failure, so that exhausted memory reported only through why still
    // answers -2 rather than -1.
    if (done == -2 || (done != 0 && why.failure == FileFailure::OutOfMemory)) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        return -2;
    }
    if (done != 0) {
        context.failure = CallFailure::notWritten(file, why);
        return -1;
    }
    return 0;
}

}  // namespace quillet
