#include "inifile/ini_file.h"
#include "rexx/dispatched_functions.h"
#include "rexx/functions.h"
#include "rexx/name_checks.h"

namespace quillet {

namespace {

constexpr int kMalformed = -5;

// IniCopy(handle, section, file): the target is read, changed and written
// under the writers' lock, so no other process's change to it is lost. The
// target is written only when every key of the source reached it.
int copySection(CallContext& context, std::int16_t source, std::string_view section,
                std::string_view file) {
    SectionStore& store = context.store;
    if (TextFlaw flaw = sectionNameFlaw(section); flaw != TextFlaw::None) {
        context.failure = CallFailure::refused(TextSubject::SectionName, flaw);
        return kMalformed;
    }
    if (fileNameFlaw(file) != TextFlaw::None) {
        context.failure = CallFailure::refused(TextSubject::FileName, TextFlaw::Nul);
        return kMalformed;
    }
    if (store.IniFindSection(source) == nullptr) {
        context.failure = CallFailure::noSuchHandle(source);
        return -1;
    }
    if (file.empty()) {
        context.failure = CallFailure::of(FailureCause::EmptyFileName);
        return -1;
    }
    const std::string path = IniFullPath(file);
    WriteLock lock = WriteLock::acquire(path);
    if (!lock.held()) {
        context.failure = CallFailure::notWritten(file, lock.failure());
        return -1;
    }
    SeekStatus why = SeekStatus::Missing;
    int error = 0;
    int target = IniOpenSection(store, path, section, &why, &error);
    if (target == 0 && why == SeekStatus::Unreadable) {
        // Never a new, empty section in place of one not read.
        context.failure = CallFailure::unreadable(file, error);
        return -1;
    }
    if (target == 0) {
        target = IniCreateSection(store, path, section);
    }
    OneCallSection oneCall(store);
    oneCall.hold(target);
    if (target <= 0) {
        context.failure = target < 0 ? CallFailure::of(FailureCause::OutOfMemory)
                                     : CallFailure::unreadable(file, 0);
        return target;
    }
    const auto targetHandle = static_cast<std::int16_t>(target);
    std::string name;
    std::string value;
    int more = store.IniFirstKey(source, name, value);
    for (; more == 0; more = store.IniNextKey(source, name, value)) {
        if (store.IniSetKey(targetHandle, name, value) != 0) {
            more = -2;
            break;
        }
    }
    if (more < 0) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        return -2;
    }
    FileError saveFailure;
    if (IniSaveSection(store, targetHandle, &lock, &saveFailure) != 0) {
        context.failure = CallFailure::notWritten(file, saveFailure, target);
        return -1;
    }
    return target;
}

// IniSave(handle [, file])
int saveSection(CallContext& context, std::int16_t handle, const Args& args) {
    SectionStore& store = context.store;
    FileError why;
    if (args.count() == 2) {
        if (fileNameFlaw(args[1]) != TextFlaw::None) {
            context.failure = CallFailure::refused(TextSubject::FileName, TextFlaw::Nul);
            return kMalformed;
        }
        if (IniWriteSection(store, handle, args[1], nullptr, &why) != 0) {
            context.failure = CallFailure::notWritten(args[1], why, handle);
            return -1;
        }
        return 0;
    }
    const IniSection* section = store.IniFindSection(handle);
    const std::string file = section != nullptr ? section->fileName : std::string();
    if (IniSaveSection(store, handle, nullptr, &why) != 0) {
        context.failure = CallFailure::notWritten(file, why, handle);
        return -1;
    }
    return 0;
}

}  // namespace

// IniClose(handle), IniSave(handle [, file]), IniCopy(handle, section, file);
// IniError()
EntryStatus iniOther(std::string_view calledName, const Args& args, CallContext& context,
                     std::string& result) {
    if (IniNamesEqual(calledName, "IniError")) {
        return iniError(calledName, args, context, result);
    }
    int outcome = kMalformed;
    if (args.count() > 0) {
        const std::int16_t handle = parseHandle(args[0]);
        if (IniNamesEqual(calledName, "IniClose")) {
            context.store.IniCloseSection(handle);
            outcome = 0;
        } else if (IniNamesEqual(calledName, "IniSave")) {
            outcome = saveSection(context, handle, args);
        } else if (IniNamesEqual(calledName, "IniCopy")) {
            if (args.count() == 3) {
                outcome = copySection(context, handle, args[1], args[2]);
            } else {
                context.failure = CallFailure::of(FailureCause::WrongArgumentCount);
            }
        } else if (IniNamesEqual(calledName, "IniDelSection")) {
            outcome = iniDelSection(args, context);
        } else {
            context.failure = CallFailure::named(FailureCause::UnknownFunction, {}, calledName);
        }
    } else {
        context.failure = CallFailure::of(FailureCause::TooFewArguments);
    }
    result = numberText(outcome);
    return EntryStatus::Handled;
}

}  // namespace quillet
