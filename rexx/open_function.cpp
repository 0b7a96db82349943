#include "inifile/ini_file.h"
#include "rexx/functions.h"
#include "rexx/name_checks.h"

namespace quillet {

// IniOpen(section, file [, "create"])
EntryStatus iniOpen(std::string_view, const Args& args, CallContext& context, std::string& result) {
    if (args.count() < 2) {
        context.failure = CallFailure::of(FailureCause::TooFewArguments);
        result = numberText(0);
        return EntryStatus::Handled;
    }
    const bool create = args.count() == 3 && IniNamesEqual(args[2], "create");
    if (create) {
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
        handle = opened.keep();
    }
    if (handle <= 0) {
        context.failure = CallFailure::notOpened(handle, args[1], args[0], why, error);
    }
    result = numberText(handle);
    return EntryStatus::Handled;
}

}  // namespace quillet
