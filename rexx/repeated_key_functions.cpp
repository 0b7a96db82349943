#include "inifile/ini_file.h"
#include "rexx/call_target.h"
#include "rexx/dispatched_functions.h"
#include "rexx/stem_writer.h"

namespace quillet {

namespace {

// stem.1 ... stem.n get the values of every key of the name, then stem.0
// gets n; a handle that names no open section sets stem.0 to 0, as IniEnum
// does.
long setValues(const SectionStore& store, RexxHost& host, std::int16_t handle, std::string_view key,
               std::string_view stem) {
    StemName variable(stem);
    long count = 0;
    (void)store.IniVisitValues(handle, key, [&](std::string_view value) {
        ++count;
        (void)host.setVariable(variable.with(count), value);
    });
    (void)host.setVariable(variable.with(0), numberText(count));
    return count;
}

}  // namespace

// IniGetAll(stem, key, handle) or IniGetAll(stem, key, section, file): the
// arguments of IniEnum with the key between stem and section, and its
// answers in every case.
EntryStatus iniGetAll(const Args& args, CallContext& context, std::string& result) {
    if (args.count() < 3) {
        result.clear();
        context.failure = CallFailure::of(FailureCause::TooFewArguments);
        return EntryStatus::Handled;
    }
    const std::string_view stem = args[0];
    const std::string_view key = args[1];
    const CallTarget target(args, 2, args.count() == 4);
    if (target.byName()) {
        OneCallSection section(context);
        SeekStatus why = SeekStatus::Missing;
        int error = 0;
        const int opened = section.open(args[3], args[2], &why, &error);
        if (opened <= 0) {
            context.failure = CallFailure::notOpened(opened, args[3], args[2], why, error);
            result = numberText(opened);
            return EntryStatus::Handled;
        }
        result = numberText(setValues(section.store(), context.host, static_cast<std::int16_t>(opened), key, stem));
        return EntryStatus::Handled;
    }
    const std::int16_t handle = target.handle();
    StoreAccess access(context, handle);
    if (handle == 0) {
        context.failure = CallFailure::named(FailureCause::NotAHandle, {}, args[2]);
        result = numberText(0);
        return EntryStatus::Handled;
    }
    if (handle < 0) {
        context.failure = CallFailure::noSuchHandle(handle);
        result = numberText(handle);
        return EntryStatus::Handled;
    }
    if (context.store.IniFindSection(handle) == nullptr) {
        context.failure = CallFailure::noSuchHandle(handle);
    }
    result = numberText(setValues(context.store, context.host, handle, key, stem));
    return EntryStatus::Handled;
}

}  // namespace quillet
