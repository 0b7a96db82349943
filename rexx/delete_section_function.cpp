#include "inifile/ini_file.h"
#include "rexx/dispatched_functions.h"

namespace quillet {

namespace {

bool holdsNul(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

}  // namespace

int iniDelSection(const Args& args, CallContext& context) {
    if (args.count() != 2) {
        context.failure = CallFailure::of(FailureCause::WrongArgumentCount);
        return -5;
    }
    // A name cut at a NUL byte would remove some other section, or the
    // section from some other file.
    if (holdsNul(args[0])) {
        context.failure = CallFailure::refused(TextSubject::SectionName, TextFlaw::Nul);
        return -5;
    }
    if (holdsNul(args[1])) {
        context.failure = CallFailure::refused(TextSubject::FileName, TextFlaw::Nul);
        return -5;
    }
    FileError why;
    const int removed = IniDelSection(args[1], args[0], &why);
    if (removed != 0 && why.failure == FileFailure::OutOfMemory) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        return -2;
    }
    if (removed != 0) {
        context.failure = CallFailure::notWritten(args[1], why);
    }
    return removed;
}

}  // namespace quillet
