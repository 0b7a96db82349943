#include <unordered_map>
#include <vector>

#include "inifile/ini_file.h"
#include "rexx/call_target.h"
#include "rexx/dispatched_functions.h"
#include "rexx/functions.h"
#include "rexx/locked_handles.h"
#include "rexx/name_checks.h"

namespace quillet {

namespace {

constexpr int kMalformed = -5;

struct NamesEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept { return IniNamesEqual(a, b); }
};

// Gives the target section, for each key name of the source, exactly the
// source's values of that name in their order. 0; -2 memory ran out.
int copyKeys(SectionStore& from, std::int16_t source, SectionStore& to, std::int16_t target) {
    const IniSection* section = from.IniFindSection(source);
    if (section == nullptr) {
        return 0;
    }
    try {
        std::vector<std::string_view> names;
        std::unordered_map<std::string_view, std::vector<std::string_view>, NameFoldHash, NamesEqual> values;
        for (const IniKey* key = section->keys; key != nullptr && key->tag == INI_KEY_TAG; key = key->next) {
            auto [at, isNew] = values.try_emplace(key->name());
            if (isNew) {
                names.push_back(key->name());
            }
            at->second.push_back(key->value());
        }
        for (std::string_view name : names) {
            if (to.IniSetValues(target, name, values[name]) != 0) {
                return -2;
            }
        }
    } catch (const std::bad_alloc&) {
        return -2;
    }
    return 0;
}

// IniCopy(handle, section, file): the target is read, changed and written
// under the writers' lock, so no other process's change to it is lost. The
// target is written only when every key of the source reached it.
int copySection(CallContext& context, std::int16_t source, std::string_view section,
                std::string_view file) {
    if (TextFlaw flaw = sectionNameFlaw(section); flaw != TextFlaw::None) {
        context.failure = CallFailure::refused(TextSubject::SectionName, flaw);
        return kMalformed;
    }
    if (fileNameFlaw(file) != TextFlaw::None) {
        context.failure = CallFailure::refused(TextSubject::FileName, TextFlaw::Nul);
        return kMalformed;
    }
    // The source is copied out of the process's store, so that the rest of
    // the call (a lock to wait for, a file to read and write) runs without
    // its mutex.
    SectionStore sourceCopy;
    int copied = 0;
    {
        StoreAccess access(context, source, StoreAccess::Purpose::Read);
        copied = access.store().copySectionInto(sourceCopy, source);
    }
    if (copied == -1) {
        context.failure = CallFailure::noSuchHandle(source);
        return -1;
    }
    if (copied < 0) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        return -2;
    }
    if (file.empty()) {
        context.failure = CallFailure::of(FailureCause::EmptyFileName);
        return -1;
    }
    const CallTarget routed(section, file);
    const std::string& path = routed.fullFile();
    FileError locking;
    WriteLock lock = WriteLock::acquire(path, &locking);
    if (!lock.held()) {
        context.failure = CallFailure::notWritten(file, locking);
        return -1;
    }
    SeekStatus why = SeekStatus::Missing;
    int error = 0;
    OneCallSection oneCall(context);
    SectionStore& store = oneCall.store();
    int target = oneCall.open(path, section, &why, &error);
    if (target == 0 && why == SeekStatus::Unreadable) {
        // Never a new, empty section in place of one not read.
        context.failure = CallFailure::unreadable(file, error);
        return -1;
    }
    if (target == 0) {
        target = oneCall.create(path, section);
    }
    if (target <= 0) {
        context.failure = target < 0 ? CallFailure::of(FailureCause::OutOfMemory)
                                     : CallFailure::unreadable(file, 0);
        return target;
    }
    const auto targetHandle = static_cast<std::int16_t>(target);
    // For each name, the target ends with exactly the source's values of
    // that name, in the source's order: repeated keys are copied whole.
    if (copyKeys(sourceCopy, source, store, targetHandle) != 0) {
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

// IniSave(handle [, file]): the writers' lock of the file is taken first,
// waiting (as for another process) while another thread holds it; then the
// section is moved out of the process's store for the time of the save, so
// that the save holds no mutex. Other threads read the section meanwhile; a
// call of another thread that changes or closes it waits until it is back.
int saveSection(CallContext& context, std::int16_t handle, const Args& args) {
    if (args.count() == 2 && fileNameFlaw(args[1]) != TextFlaw::None) {
        context.failure = CallFailure::refused(TextSubject::FileName, TextFlaw::Nul);
        return kMalformed;
    }
    // A locked handle keeps its lock through this save, so nothing comes
    // between its read and its save, and lets it go afterwards, whatever
    // the save answered (only the thread that holds it lets it go).
    struct LetGo {
        CallContext& context;
        std::int16_t handle;
        ~LetGo() {
            std::optional<WriteLock> lock;
            {
                StoreAccess access(context, handle);
                lock = takeLockOfHandle(handle);
            }
        }
    } letGo{context, handle};
    struct Away {
        CallContext& context;
        std::int16_t handle;
        SectionStore store;
        bool lent = false;
        ~Away() {
            if (lent) {
                StoreAccess access(context);
                (void)context.store.adoptSection(store, handle);
                access.markBack(handle);
            }
        }
    } away{context, handle, {}, false};
    std::string file;
    {
        StoreAccess access(context, handle, StoreAccess::Purpose::Read);
        if (const IniSection* section = access.store().IniFindSection(handle)) {
            file = section->fileName;
        }
    }
    // The lock before the section goes away: a save that waits for the
    // lock leaves the section where every call of the process reaches it.
    const std::string_view target = args.count() == 2 ? args[1] : std::string_view(file);
    FileError why;
    WriteLock lock;
    if (!target.empty()) {
        lock = WriteLock::acquire(target, &why);
        if (!lock.held()) {
            context.failure = CallFailure::notWritten(target, why, handle);
            return -1;
        }
    }
    {
        StoreAccess access(context, handle);
        away.lent = context.store.lendSection(away.store, handle);
        if (away.lent) {
            // With its name index built, reads of the section only read it.
            access.markAway(handle, away.store, away.store.indexSection(handle));
            file = away.store.IniFindSection(handle)->fileName;
        }
    }
    const WriteLock* held = lock.held() ? &lock : nullptr;
    std::string sectionName;
    if (away.lent) {
        sectionName = away.store.IniFindSection(handle)->sectionName;
    }
    const CallTarget routed(sectionName, args.count() == 2 ? args[1] : std::string_view(file));
    if (away.lent) {
        const int saved = args.count() == 2 ? IniWriteSection(away.store, handle, args[1], held, &why)
                                            : IniSaveSection(away.store, handle, held, &why);
        if (saved == 0) {
            return 0;
        }
    } else {
        why.failure = FileFailure::NoSuchSection;
    }
    context.failure = CallFailure::notWritten(args.count() == 2 ? std::string(args[1]) : file, why, handle);
    return -1;
}

// IniClose(handle). A handle that holds the writers' lock for another
// thread is closed once that thread let go of the lock: it waits for it as
// a save of the file does.
int closeSection(CallContext& context, std::int16_t handle) {
    WriteLock waited;                  // these two are let go once the
    std::optional<WriteLock> lock;     // mutex is released
    std::string file;
    {
        StoreAccess access(context, handle, StoreAccess::Purpose::Read);
        if (lockedByAnotherThread(handle)) {
            if (const IniSection* section = access.store().IniFindSection(handle)) {
                file = section->fileName;
            }
        }
    }
    if (!file.empty()) {
        FileError why;
        waited = WriteLock::acquire(file, &why);
        if (!waited.held()) {
            context.failure = CallFailure::notWritten(file, why, handle);
            return -1;
        }
    }
    StoreAccess access(context, handle);
    context.store.IniCloseSection(handle);
    lock = takeLockOfHandle(handle);
    return 0;
}

}  // namespace

// IniClose(handle), IniSave(handle [, file]), IniCopy(handle, section, file);
// IniDelSection(section, file), IniRenameSection(old, new, file);
// IniBegin(file), IniCommit(file), IniRollback(file); IniError()
EntryStatus iniOther(std::string_view calledName, const Args& args, CallContext& context,
                     std::string& result) {
    if (IniNamesEqual(calledName, "IniError")) {
        return iniError(calledName, args, context, result);
    }
    int outcome = kMalformed;
    if (args.count() > 0) {
        const std::int16_t handle = parseHandle(args[0]);
        if (IniNamesEqual(calledName, "IniClose")) {
            outcome = closeSection(context, handle);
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
        } else if (IniNamesEqual(calledName, "IniRenameSection")) {
            outcome = iniRenameSection(args, context);
        } else if (IniNamesEqual(calledName, "IniBegin") || IniNamesEqual(calledName, "IniCommit") ||
                   IniNamesEqual(calledName, "IniRollback")) {
            outcome = iniTransaction(calledName, args, context);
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
