/*
 * Removes or renames a section of a file on behalf of a procedure. Both functions check their
 * arguments before the file is touched, then turn the FileError of the inifile call into an
 * answer. The int is that answer, and context.failure holds the reason whenever it is not 0.
 */
#include "inifile/ini_file.h"
#include "rexx/dispatched_functions.h"
#include "rexx/name_checks.h"

namespace quillet {

namespace {

bool holdsNul(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

}  // namespace

int iniDelSection(const Args& args, CallContext& context) {
    if (args.count() != 2) {
        context.failure = CallFailure::of(FailureCause::TwoArguments);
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
    // Memory comes first because it has its own answer, -2; any other failure passes on the status
    // of IniDelSection as it is.
    if (removed != 0 && why.failure == FileFailure::OutOfMemory) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        return -2;
    }
    if (removed != 0) {
        context.failure = CallFailure::notWritten(args[1], why);
    }
    return removed;
}

int iniRenameSection(const Args& args, CallContext& context) {
    if (args.count() != 3) {
        context.failure = CallFailure::of(FailureCause::WrongArgumentCount);
        return -5;
    }
    // Only the new name is put to sectionNameFlaw; the old one just has to match a section.
    if (TextFlaw flaw = sectionNameFlaw(args[1]); flaw != TextFlaw::None) {
        context.failure = CallFailure::refused(TextSubject::SectionName, flaw);
        return -5;
    }
    if (holdsNul(args[2])) {
        context.failure = CallFailure::refused(TextSubject::FileName, TextFlaw::Nul);
        return -5;
    }
    FileError why;
    const int renamed = IniRenameSection(args[2], args[0], args[1], &why);
    if (renamed == 0) {
        return 0;
    }
    if (why.failure == FileFailure::OutOfMemory) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        return -2;
    }
    context.failure = CallFailure::notWritten(args[2], why);
    // notWritten leaves the name empty. When the name is taken, the failure is about the new one,
    // args[1]; otherwise it is about the old one, args[0].
    context.failure.name = why.failure == FileFailure::NameTaken ? args[1] : args[0];
    return -1;
}

}  // namespace quillet
