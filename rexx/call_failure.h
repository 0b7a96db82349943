// Why a call of a REXX function failed: set by the function where the
// failure is known, carried back with its result, and turned into the one
// line of text that IniError answers (failureText, the only place where
// those texts are made).
//
// A failure is every answer that the manual lists as one: -1, -2, -5, a
// handle or status below 1 where a handle was asked for, and a by-name read
// that found no file or no section. A call that succeeded leaves the cause
// None, and its text is empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "inifile/ini_file.h"

namespace quillet {

enum class FailureCause : std::uint8_t {
    None,
    TooFewArguments,
    TakesNoArguments,     // IniLoadFuncs, IniDropFuncs
    WrongArgumentCount,   // IniCopy, IniRenameSection without exactly three
    TwoArguments,         // IniDelSection without exactly two
    OneArgument,          // IniBegin, IniCommit, IniRollback without exactly one
    UnknownFunction,      // `name`: a called name that the entry point does not serve
    NotAHandle,           // `name`: the handle argument reads 0 and no file is named
    NoSuchHandle,         // `handle`
    Refused,              // `subject` holds `flaw`: it cannot be stored
    EmptyFileName,
    NoSuchFile,           // `file`
    NoSuchSection,        // `file`, `name` the section
    Unreadable,           // `file`, `error`
    KeyAbsent,            // `name` the key (IniBool)
    OutOfMemory,
    FileNotWritten,       // `file`, `written` tells why
    SectionNotStem,       // `name`: a section name that cannot be a stem (IniLoad)
    StemRefused,          // `name`: a stem that the interpreter refuses
};

// What a refused text is, and what it holds that cannot be stored.
enum class TextSubject : std::uint8_t { SectionName, KeyName, Value, FileName };
enum class TextFlaw : std::uint8_t { None, Nul, Cr, Lf, CtrlZ, Equals, Bracket, EndBlank };

struct CallFailure {
    FailureCause cause = FailureCause::None;
    TextSubject subject = TextSubject::SectionName;
    TextFlaw flaw = TextFlaw::None;
    FileError written{};
    int error = 0;        // errno, where a system call failed
    long handle = 0;
    std::string file;     // as the call named it, or the section's file
    std::string name;

    [[nodiscard]] bool failed() const noexcept { return cause != FailureCause::None; }

    [[nodiscard]] static CallFailure of(FailureCause cause) {
        CallFailure f;
        f.cause = cause;
        return f;
    }
    [[nodiscard]] static CallFailure named(FailureCause cause, std::string_view file, std::string_view name = {}) {
        CallFailure f;
        f.cause = cause;
        f.file = file;
        f.name = name;
        return f;
    }
    [[nodiscard]] static CallFailure noSuchHandle(long handle) {
        CallFailure f;
        f.cause = FailureCause::NoSuchHandle;
        f.handle = handle;
        return f;
    }
    [[nodiscard]] static CallFailure refused(TextSubject subject, TextFlaw flaw) {
        CallFailure f;
        f.cause = FailureCause::Refused;
        f.subject = subject;
        f.flaw = flaw;
        return f;
    }
    [[nodiscard]] static CallFailure unreadable(std::string_view file, int error) {
        CallFailure f = named(FailureCause::Unreadable, file);
        f.error = error;
        return f;
    }
    // Why a by-name open gave `status` (0 or below): no memory, no file
    // name, a file that cannot be read, no such file, or no such section.
    [[nodiscard]] static CallFailure notOpened(int status, std::string_view file, std::string_view section,
                                               SeekStatus why, int error) {
        if (status < 0) {
            return of(FailureCause::OutOfMemory);
        }
        if (file.empty()) {
            return of(FailureCause::EmptyFileName);
        }
        if (why == SeekStatus::Unreadable) {
            return unreadable(file, error);
        }
        if (error != 0) {
            return named(FailureCause::NoSuchFile, file);
        }
        return named(FailureCause::NoSuchSection, file, section);
    }
    // A save, a lock or a replace that failed; `handle` names the section
    // for a failure that is about the handle itself.
    [[nodiscard]] static CallFailure notWritten(std::string_view file, FileError why, long handle = 0) {
        CallFailure f = named(FailureCause::FileNotWritten, file);
        f.written = why;
        f.handle = handle;
        return f;
    }
};

// The line IniError answers for a failure ('' for none). Names are shown
// with control bytes as '?', so that the text stays one line.
[[nodiscard]] std::string failureText(const CallFailure& failure);

// The text of an errno value, in lower case and the same in every locale.
[[nodiscard]] std::string_view errorText(int error) noexcept;

}  // namespace quillet
