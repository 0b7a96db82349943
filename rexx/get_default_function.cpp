#include "inifile/ini_file.h"
#include "inifile/key_access.h"
#include "rexx/call_target.h"
#include "rexx/dispatched_functions.h"

namespace quillet {

namespace {

// The key's value ('' when it has none) into `result`; false when the
// section has no such key or no open section has the handle.
bool readValue(const SectionStore& store, std::int16_t handle, std::string_view key, std::string& result) {
    const IniKey* found = store.IniFindKey(handle, key);
    if (found == nullptr) {
        return false;
    }
    result.assign(found->value());  // may run out of memory: the entry point answers -2
    return true;
}

}  // namespace

// IniGet(key, section, file, default) or IniGet(key, handle, , default)
EntryStatus iniGetWithDefault(const Args& args, CallContext& context, std::string& result) {
    const std::string_view key = args[0];
    const std::string_view fallback = args[3];
    // The default answers where IniGet without one would have found no
    // value; IniError still says why there was none.
    const CallTarget target(args, 1, !args[2].empty());
    if (!target.byName()) {
        // A handle that names no open section has no value to give, as a
        // section missing from its file has none: the default answers.
        const std::int16_t handle = target.handle();
        StoreAccess access(context, handle, StoreAccess::Purpose::Read);
        const SectionStore& store = access.store();
        if (!readValue(store, handle, key, result)) {
            if (store.IniFindSection(handle) == nullptr) {
                context.failure = CallFailure::noSuchHandle(handle);
            }
            result.assign(fallback);
        }
        return EntryStatus::Handled;
    }
    const std::string_view file = args[2];
    SeekStatus why = SeekStatus::Missing;
    int error = 0;
    OneCallSection section(context);
    if (section.lendNumber()) {
        // The file is read line by line up to the key, not loaded; the
        // number that opening the section would use up is used up.
        const int read = IniReadKey(target.fullFile(), args[1], key, result, &why, &error);
        if (read < 0) {
            (void)section.settleNumber(false);
            context.failure = CallFailure::of(FailureCause::OutOfMemory);
            result = numberText(read);
            return EntryStatus::Handled;
        }
        if (section.settleNumber(why == SeekStatus::Found) == 0) {
            context.failure = CallFailure::notOpened(0, file, args[1], why, error);
        }
        if (read == 0) {
            result.assign(fallback);
        }
        return EntryStatus::Handled;
    }
    const int opened = section.open(file, args[1], &why, &error);
    if (opened < 0) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        result = numberText(opened);
        return EntryStatus::Handled;
    }
    if (opened == 0) {
        // No file, no such section, or a file that could not be read.
        context.failure = CallFailure::notOpened(opened, file, args[1], why, error);
        result.assign(fallback);
        return EntryStatus::Handled;
    }
    if (!readValue(section.store(), static_cast<std::int16_t>(opened), key, result)) {
        result.assign(fallback);
    }
    return EntryStatus::Handled;
}

}  // namespace quillet
