#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "rexx/functions.h"
#include "rexx/stem_writer.h"

namespace quillet {

// IniLoad(section, file): sets section.key to each key's value.
EntryStatus iniLoadRx(std::string_view, const Args& args, CallContext& context, std::string& result) {
    if (args.count() < 2) {
        context.failure = CallFailure::of(FailureCause::TooFewArguments);
        result = numberText(-5);
        return EntryStatus::Handled;
    }
    SeekStatus why = SeekStatus::Missing;
    int error = 0;
    OneCallSection oneCall(context);
    const int handle = oneCall.open(args[1], args[0], &why, &error);
    SectionStore& store = oneCall.store();
    if (handle > 0) {
        // The section lives for this call only: each key goes once its
        // variable is set, and the interpreter's new variables take its memory.
        StemName variable(args[0]);
        (void)store.IniDrainKeys(static_cast<std::int16_t>(handle), [&](std::string_view name, std::string_view value) {
            (void)context.host.setVariable(variable.with(name), value);
        });
    } else {
        context.failure = CallFailure::notOpened(handle, args[1], args[0], why, error);
    }
    result = numberText(handle);
    return EntryStatus::Handled;
}

// IniEnumSections(stem, file)
EntryStatus iniEnumSect(std::string_view, const Args& args, CallContext& context, std::string& result) {
    if (args.count() < 2) {
        context.failure = CallFailure::of(FailureCause::TooFewArguments);
        result = numberText(0);
        return EntryStatus::Handled;
    }
    std::vector<std::string> names;
    SeekStatus why = SeekStatus::Missing;
    int error = 0;
    const int count = IniListSections(args[1], names, &why, &error);
    if (why == SeekStatus::Unreadable) {
        // Part of a list would pass for the whole: nothing is set.
        context.failure = CallFailure::unreadable(args[1], error);
        result = numberText(0);
        return EntryStatus::Handled;
    }
    if (count < 0) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        result = numberText(count);
        return EntryStatus::Handled;
    }
    if (why == SeekStatus::Missing) {
        context.failure = args[1].empty() ? CallFailure::of(FailureCause::EmptyFileName)
                                          : CallFailure::named(FailureCause::NoSuchFile, args[1]);
    }
    StemName variable(args[0]);
    (void)context.host.setVariable(variable.with(0), numberText(count));
    long index = 0;
    for (const std::string& name : names) {
        (void)context.host.setVariable(variable.with(++index), name);
    }
    result = numberText(count);
    return EntryStatus::Handled;
}

}  // namespace quillet
