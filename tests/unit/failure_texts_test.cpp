/*
 * Pins down the one-line texts that describe why a call failed. Each row builds a failure through
 * the CallFailure factories, with the about helper supplying those that concern a second path, and
 * compares the text that failureText makes of it. A second test walks the enumerations by value,
 * so that a cause or file failure without a row still has to yield some text.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "rexx/call_failure.h"

namespace quillet {
namespace {

// Builds the error through failAbout, so that the obstacle, the path and the system error are set
// as one. The error stays 0 unless the obstacle's text depends on it, as with Stays, where EPERM
// becomes "operation not permitted".
FileError about(FileFailure failure, Obstacle obstacle, const char* path, int error = 0) {
    FileError why;
    failAbout(&why, failure, obstacle, path, error);
    return why;
}

// The texts that IniError answers: one line each, the file first where
// there is one.
TEST(FailureTexts, OneLineNamingTheFileAndTheCause) {
    struct Row {
        CallFailure failure;
        const char* text;
    };
    // Control characters in names become '?' one for one, so "a\n.ini" reads "a?.ini" and the text
    // stays on one line. An error of 0 gives a general wording such as "cannot be read", and a
    // number without a wording of its own, here 9999, gives "system error". NoSuchSection with
    // handle 12 reports the handle and drops the file name.
    const Row rows[] = {
        {CallFailure{}, ""},
        {CallFailure::noSuchHandle(7), "no open section has handle 7"},
        {CallFailure::refused(TextSubject::KeyName, TextFlaw::Equals), "key name holds '='"},
        {CallFailure::refused(TextSubject::SectionName, TextFlaw::Bracket), "section name holds ']'"},
        {CallFailure::refused(TextSubject::Value, TextFlaw::CtrlZ), "value holds a Ctrl-Z"},
        {CallFailure::refused(TextSubject::KeyName, TextFlaw::EndBlank), "key name begins or ends with a blank"},
        {CallFailure::refused(TextSubject::FileName, TextFlaw::Nul), "file name holds a NUL byte"},
        {CallFailure::unreadable("settings.ini", EACCES), "settings.ini: permission denied"},
        {CallFailure::unreadable("settings.ini", 0), "settings.ini: cannot be read"},
        {CallFailure::named(FailureCause::NoSuchSection, "a.ini", "Display"), "a.ini: no section [Display]"},
        {CallFailure::named(FailureCause::NoSuchSection, "a\n.ini", "x\ry"), "a?.ini: no section [x?y]"},
        {CallFailure::notWritten("settings.ini", {FileFailure::LockTimedOut, 0}),
         "settings.ini: another process held the writers' lock for 30 s"},
        {CallFailure::notWritten("settings.ini", {FileFailure::LockHeldByThread, 0}),
         "settings.ini: another thread held the writers' lock for 30 s"},
        {CallFailure::notWritten("settings.ini", {FileFailure::WriteFailed, EACCES}), "settings.ini: permission denied"},
        {CallFailure::notWritten("settings.ini", {FileFailure::WriteFailed, ENOSPC}),
         "settings.ini: no space left on the device"},
        {CallFailure::notWritten("settings.ini", {FileFailure::WriteFailed, 0}), "settings.ini: cannot be written"},
        {CallFailure::notWritten("settings.ini", {FileFailure::WriteFailed, 9999}), "settings.ini: system error"},
        {CallFailure::notWritten("x", {FileFailure::NoSuchSection, 0}, 12), "no open section has handle 12"},
        {CallFailure::of(FailureCause::OutOfMemory), "memory ran out"},
        {CallFailure::notWritten("data/", {FileFailure::NamesDirectory, 0}),
         "data/: the name ends in a directory, not a file"},
        {CallFailure::notWritten("a.ini", about(FileFailure::InTheWay, Obstacle::CannotOpen, "/t/a.in$.lock")),
         "a.ini: /t/a.in$.lock is in the way of its saves (this process may not open it); it must be removed"},
        {CallFailure::notWritten("a.ini", about(FileFailure::InTheWay, Obstacle::Link, "/t/a.in$.lock")),
         "a.ini: /t/a.in$.lock is in the way of its saves (a symbolic link); it must be removed"},
        {CallFailure::notWritten("a.ini", about(FileFailure::InTheWay, Obstacle::NotRegular, "/t/a.in$")),
         "a.ini: /t/a.in$ is in the way of its saves (not a regular file); it must be removed"},
        {CallFailure::notWritten("a.ini", about(FileFailure::InTheWay, Obstacle::Foreign, "/t/a.in$")),
         "a.ini: /t/a.in$ is in the way of its saves (its owner may not write the file); it must be removed"},
        {CallFailure::notWritten("a.ini", about(FileFailure::InTheWay, Obstacle::Stays, "/t/a.in$", EPERM)),
         "a.ini: /t/a.in$ is in the way of its saves (operation not permitted); it must be removed"},
        {CallFailure::notWritten("a.ini", about(FileFailure::LockLost, Obstacle::None, "/t/a.in$.lock")),
         "a.ini: the lock file /t/a.in$.lock was removed or replaced during the save; nothing was written"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(failureText(row.failure), row.text);
    }
}

// Every cause and every file failure has a text of its own.
TEST(FailureTexts, EveryReasonHasAText) {
    // Relies on the causes being numbered without gaps and on FileNotWritten being the last; a
    // cause added after it is reached only if this bound moves too.
    for (int cause = 1; cause <= static_cast<int>(FailureCause::FileNotWritten); ++cause) {
        CallFailure f = CallFailure::named(static_cast<FailureCause>(cause), "f.ini", "n");
        // The flaw and the write failure are filled in for every cause, because the texts for
        // refused names and for unwritten files are built from them.
        f.flaw = TextFlaw::Nul;
        f.written.failure = FileFailure::WriteFailed;
        SCOPED_TRACE(cause);
        EXPECT_FALSE(failureText(f).empty());
    }
    // Starts at 0, unlike the loop above, so the first file failure is covered as well. LockLost
    // has to remain the last value for the same reason.
    for (int failure = 0; failure <= static_cast<int>(FileFailure::LockLost); ++failure) {
        SCOPED_TRACE(failure);
        // Only the failure and a zero error are given, so InTheWay and LockLost arrive without the
        // path that their rows above supply, and must still produce a text.
        EXPECT_FALSE(failureText(CallFailure::notWritten("f.ini", {static_cast<FileFailure>(failure), 0})).empty());
    }
}

}  // namespace
}  // namespace quillet
