// Every text that IniError answers is made here, from the tables below.
// A pattern's fields: {file} the file as named, {name} a name, {handle} a
// handle number, {error} the system's reason (or the row's fallback when
// there is none), {path} the lock file or temporary file a failure is about.
#include <array>
#include <cerrno>

#include "rexx/call_failure.h"

namespace quillet {

namespace {

// Rows are found by comparing `cause`, not by position, so their order is free. Refused and
// FileNotWritten have empty patterns here because failureText looks in the more detailed tables
// first; their rows count only when nothing there matches.
struct CauseText {
    FailureCause cause;
    const char* pattern;
    const char* fallback;  // for {error} when no errno is known
};

constexpr std::array<CauseText, 20> kCauseTexts{{
    {FailureCause::None, "", ""},
    {FailureCause::TooFewArguments, "too few arguments", ""},
    {FailureCause::TakesNoArguments, "the function takes no arguments", ""},
    {FailureCause::WrongArgumentCount, "the function takes exactly three arguments", ""},
    {FailureCause::OneArgument, "the function takes exactly one argument", ""},
    {FailureCause::TwoArguments, "the function takes exactly two arguments", ""},
    {FailureCause::UnknownFunction, "no function of this library is called {name}", ""},
    {FailureCause::NotAHandle, "'{name}' is no handle, and the call names no file", ""},
    {FailureCause::NoSuchHandle, "no open section has handle {handle}", ""},
    {FailureCause::Refused, "", ""},  // from kFlawTexts
    {FailureCause::EmptyFileName, "the file name is empty", ""},
    {FailureCause::NoSuchFile, "{file}: no such file", ""},
    {FailureCause::NoSuchSection, "{file}: no section [{name}]", ""},
    {FailureCause::Unreadable, "{file}: {error}", "cannot be read"},
    {FailureCause::KeyAbsent, "no key '{name}' in the section", ""},
    {FailureCause::OutOfMemory, "memory ran out", ""},
    {FailureCause::FileNotWritten, "", ""},  // from kWriteTexts
    {FailureCause::SectionNotStem,
     "the section name '{name}' cannot name REXX variables: pass a stem as the third argument", ""},
    {FailureCause::StemRefused, "'{name}' cannot name REXX variables", ""},
}};

// Used when the cause is FileNotWritten, with `failure` compared to the failure's written.failure.
// A row whose pattern holds {error} needs a fallback that is not empty, or the text would end
// after its colon when no errno is known.
struct WriteText {
    FileFailure failure;
    const char* pattern;
    const char* fallback;
};

// The InTheWay row is empty because the obstacle's own row answers first; it is reached only for
// an obstacle without a row, and then gives an empty text.
constexpr std::array<WriteText, 20> kWriteTexts{{
    {FileFailure::None, "{file}: cannot be written", ""},
    {FileFailure::NoSuchSection, "no open section has handle {handle}", ""},
    {FileFailure::EmptyName, "the file name is empty", ""},
    {FileFailure::LockTimedOut, "{file}: another process held the writers' lock for 30 s", ""},
    {FileFailure::LockHeldByThread, "{file}: another thread held the writers' lock for 30 s", ""},
    {FileFailure::LockFailed, "{file}: the writers' lock cannot be taken: {error}", "unknown reason"},
    {FileFailure::Unreadable, "{file}: {error}", "cannot be read"},
    {FileFailure::NotRegular, "{file}: not a regular file", ""},
    {FileFailure::TemporaryName, "{file}: the temporary file name cannot be used", ""},
    {FileFailure::WriteFailed, "{file}: {error}", "cannot be written"},
    {FileFailure::OutOfMemory, "memory ran out", ""},
    {FileFailure::DamagedList, "the section's key list is damaged", ""},
    {FileFailure::FileMissing, "{file}: no such file", ""},
    {FileFailure::SectionMissing, "{file}: no section [{name}]", ""},
    {FileFailure::NameTaken, "{file}: another section is named [{name}] already", ""},
    {FileFailure::TransactionBegun, "{file}: this thread has begun a transaction on it already", ""},
    {FileFailure::NoTransaction, "{file}: this thread has no transaction on it", ""},
    {FileFailure::NamesDirectory, "{file}: the name ends in a directory, not a file", ""},
    {FileFailure::InTheWay, "", ""},  // from kObstacleTexts
    {FileFailure::LockLost,
     "{file}: the lock file {path} was removed or replaced during the save; nothing was written", ""},
}};

// What is wrong with a file that stands in the way of saves, and must go.
struct ObstacleText {
    // Compared with written.obstacle, and only when the write failure is InTheWay.
    Obstacle obstacle;
    const char* pattern;
    // Only the Stays pattern holds {error}, so the other rows leave this empty.
    const char* fallback;
};

constexpr std::array<ObstacleText, 6> kObstacleTexts{{
    {Obstacle::None, "{file}: {path} is in the way of its saves; it must be removed", ""},
    {Obstacle::CannotOpen, "{file}: {path} is in the way of its saves (this process may not open it); it must be removed",
     ""},
    {Obstacle::Link, "{file}: {path} is in the way of its saves (a symbolic link); it must be removed", ""},
    {Obstacle::NotRegular, "{file}: {path} is in the way of its saves (not a regular file); it must be removed", ""},
    {Obstacle::Foreign,
     "{file}: {path} is in the way of its saves (its owner may not write the file); it must be removed", ""},
    {Obstacle::Stays, "{file}: {path} is in the way of its saves ({error}); it must be removed",
     "it cannot be removed"},
}};

// There is no fallback column because no flaw pattern holds {error}. The {name} here is filled
// with a kind of text from kSubjectTexts, not with the refused text itself.
struct FlawText {
    TextFlaw flaw;
    const char* pattern;  // {name}: what the text is
};

constexpr std::array<FlawText, 8> kFlawTexts{{
    {TextFlaw::None, "{name} cannot be stored"},
    {TextFlaw::Nul, "{name} holds a NUL byte"},
    {TextFlaw::Cr, "{name} holds a CR"},
    {TextFlaw::Lf, "{name} holds a LF"},
    {TextFlaw::CtrlZ, "{name} holds a Ctrl-Z"},
    {TextFlaw::Equals, "{name} holds '='"},
    {TextFlaw::Bracket, "{name} holds ']'"},
    {TextFlaw::EndBlank, "{name} begins or ends with a blank"},
}};

// Indexed by the number behind the failure's subject, without a range check: the order must follow
// that enumeration, and a new subject needs its entry here at the same position.
constexpr std::array<const char*, 4> kSubjectTexts{{"section name", "key name", "value", "file name"}};

// errorText hands out views of these texts, so they must stay string literals or other storage
// that lives as long as the process.
struct ErrorText {
    int error;
    const char* text;
};

// Written out rather than taken from strerror, whose texts follow the
// locale of the process.
constexpr std::array<ErrorText, 18> kErrorTexts{{
    {EACCES, "permission denied"},
    {EPERM, "operation not permitted"},
    {ENOENT, "no such file or directory"},
    {ENOTDIR, "a part of the path is not a directory"},
    {EISDIR, "is a directory"},
    {EINVAL, "not a regular file"},
    {ENOSPC, "no space left on the device"},
    {EDQUOT, "disk quota exceeded"},
    {EROFS, "read-only file system"},
    {EIO, "input/output error"},
    {ENAMETOOLONG, "file name too long"},
    {ELOOP, "too many levels of symbolic links"},
    {EMFILE, "too many open files"},
    {ENFILE, "too many open files in the system"},
    {EEXIST, "a file of that name exists"},
    {EBUSY, "the file is busy"},
    {EXDEV, "the temporary file is on another file system"},
    {EFBIG, "file too large"},
}};

// A name as it may stand in one line of text.
void appendShown(std::string& out, std::string_view name) {
    // Each control byte becomes one '?', so a name holding a line feed cannot break the answer
    // into two lines: "a", LF, "b" is shown as "a?b".
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for being
        // below 0x20; the cast keeps them, and so UTF-8 names, unchanged.
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
    }
}

// Copies the pattern and replaces each {field}. Only the pattern is scanned, never the inserted
// text, so a file called "{name}.ini" appears just so. `name` is passed apart from `f` because a
// refused text puts its subject there. A pattern must close every '{', and `fallback` must not be
// null.
std::string fill(std::string_view pattern, const CallFailure& f, std::string_view name,
                 const char* fallback) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '{') {
            out.push_back(pattern[i]);
            continue;
        }
        const std::size_t close = pattern.find('}', i);
        // For "{file}: {error}" the first brace is at 0 and its close at 5, so the field is the 4
        // characters from 1, "file". A field that no branch below knows adds nothing to the text.
        const std::string_view field = pattern.substr(i + 1, close - i - 1);
        if (field == "file") {
            appendShown(out, f.file);
        } else if (field == "name") {
            appendShown(out, name);
        } else if (field == "path") {
            // Without a path the sentence still reads whole, as in "x.ini: a file is in the way of
            // its saves".
            appendShown(out, f.written.path ? std::string_view(*f.written.path) : std::string_view("a file"));
        } else if (field == "handle") {
            out += std::to_string(f.handle);
        } else if (field == "error") {
            const std::string_view text = errorText(f.error);
            // With error EACCES, "{file}: {error}" gives "x.ini: permission denied"; with error 0
            // and the fallback "cannot be read" it gives "x.ini: cannot be read".
            out += text.empty() ? std::string_view(fallback) : text;
        }
        // Leaves `i` on the closing brace; the loop's own increment then steps past it.
        i = close;
    }
    return out;
}

}  // namespace

// Empty means that no errno is known, which lets fill use the row's fallback. An errno without a
// row answers "system error" instead, so the fallback never hides that the system did report
// something.
std::string_view errorText(int error) noexcept {
    if (error == 0) {
        return {};
    }
    for (const ErrorText& row : kErrorTexts) {
        if (row.error == error) {
            return row.text;
        }
    }
    return "system error";
}

// Goes from the most detailed table to the most general and returns at the first match. The None
// cause has an empty pattern, which gives the '' that IniError answers after a success. Building
// the string can throw when memory runs out; rememberFailure catches that.
std::string failureText(const CallFailure& f) {
    if (f.cause == FailureCause::Refused) {
        for (const FlawText& row : kFlawTexts) {
            if (row.flaw == f.flaw) {
                return fill(row.pattern, f, kSubjectTexts[static_cast<std::size_t>(f.subject)], "");
            }
        }
    }
    if (f.cause == FailureCause::FileNotWritten) {
        // A write failure keeps its errno in written.error, while fill reads `error`. The copy
        // carries it over, and `f` stays as the caller gave it.
        CallFailure withError = f;
        withError.error = f.written.error;
        // Must come before the search of kWriteTexts, whose InTheWay row would match and return an
        // empty text.
        if (f.written.failure == FileFailure::InTheWay) {
            for (const ObstacleText& row : kObstacleTexts) {
                if (row.obstacle == f.written.obstacle) {
                    return fill(row.pattern, withError, f.name, row.fallback);
                }
            }
        }
        for (const WriteText& row : kWriteTexts) {
            if (row.failure == f.written.failure) {
                return fill(row.pattern, withError, f.name, row.fallback);
            }
        }
    }
    // Also reached by a refused or unwritten failure that found no row above; its row here then
    // gives an empty text.
    for (const CauseText& row : kCauseTexts) {
        if (row.cause == f.cause) {
            return fill(row.pattern, f, f.name, row.fallback);
        }
    }
    return {};
}

}  // namespace quillet
