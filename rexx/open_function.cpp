#include "inifile/ini_file.h"
#include "rexx/call_target.h"
#include "rexx/functions.h"
#include "rexx/locked_handles.h"
#include "rexx/name_checks.h"

namespace quillet {

namespace {

struct OpenOption {
    bool create = false;
    bool lock = false;
};

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// The option: blank-separated words, each "create" or "lock" in any case.
// Any other text keeps its old meaning: it creates when it is "create"
// itself, and otherwise asks for nothing.
OpenOption parseOption(std::string_view text) {
    OpenOption option;
    bool allWords = true;
    bool anyWord = false;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) {
            ++i;
        }
        if (start == i) {
            break;
        }
        const std::string_view word = text.substr(start, i - start);
        anyWord = true;
        if (IniNamesEqual(word, "create")) {
            option.create = true;
        } else if (IniNamesEqual(word, "lock")) {
            option.lock = true;
        } else {
            allWords = false;
        }
    }
    if (!anyWord || !allWords || !option.lock) {
        return OpenOption{IniNamesEqual(text, "create"), false};
    }
    return option;
}

}  // namespace

// IniOpen(section, file [, option]), the option "create", "lock" or both
EntryStatus iniOpen(std::string_view, const Args& args, CallContext& context, std::string& result) {
    if (args.count() < 2) {
        context.failure = CallFailure::of(FailureCause::TooFewArguments);
        result = numberText(0);
        return EntryStatus::Handled;
    }
    const OpenOption option = args.count() == 3 ? parseOption(args[2]) : OpenOption{};
    const bool create = option.create;
    if (create || option.lock) {
        // A section made here may be saved: it must be one that a save can
        // write.
        TextFlaw flaw = sectionNameFlaw(args[0]);
        TextSubject subject = TextSubject::SectionName;
        if (flaw == TextFlaw::None) {
            flaw = fileNameFlaw(args[1]);
            subject = TextSubject::FileName;
        }
        if (flaw != TextFlaw::None) {
            context.failure = CallFailure::refused(subject, flaw);
            result = numberText(-5);
            return EntryStatus::Handled;
        }
    }
    const CallTarget routed(args[0], args[1]);
    // A locked handle takes the writers' lock before it reads, so that
    // nothing another process saves comes between the read and its save.
    std::optional<WriteLock> lock;
    if (option.lock && !args[1].empty()) {
        FileError locking;
        lock.emplace(WriteLock::hold(routed.fullFile(), &locking));
        if (!lock->held()) {
            context.failure = CallFailure::notWritten(args[1], locking);
            result = numberText(-1);
            return EntryStatus::Handled;
        }
    }
    SeekStatus why = SeekStatus::Missing;
    int error = 0;
    // Read in a store of the call's own, with no mutex held, then handed to
    // the process.
    OneCallSection opened(context);
    int handle = opened.open(args[1], args[0], &why, &error);
    if (handle == 0 && create) {
        handle = opened.create(args[1], args[0]);
    }
    if (handle > 0) {
        handle = opened.keep(lock ? &*lock : nullptr);
    }
    if (handle <= 0) {
        context.failure = CallFailure::notOpened(handle, args[1], args[0], why, error);
    }
    result = numberText(handle);
    return EntryStatus::Handled;
}

}  // namespace quillet
