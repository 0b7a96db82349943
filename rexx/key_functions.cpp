#include <optional>

#include "inifile/ini_file.h"
#include "inifile/key_access.h"
#include "rexx/call_target.h"
#include "rexx/dispatched_functions.h"
#include "rexx/functions.h"
#include "rexx/name_checks.h"
#include "rexx/stem_writer.h"

namespace quillet {

namespace {

// stem.1 ... stem.n get the key names, then stem.0 gets n. A section opened
// for this call alone is drained as it goes (its keys are not needed after).
// -2 when memory ran out for a key's copy (stem.0 is then not set).
long enumerateKeys(SectionStore& store, RexxHost& host, std::int16_t handle, std::string_view stem,
                   bool drain) {
    StemName variable(stem);
    long count = 0;
    auto setNext = [&](std::string_view name) {
        ++count;
        (void)host.setVariable(variable.with(count), name);
    };
    if (drain) {
        (void)store.IniDrainKeys(handle, [&](std::string_view name, std::string_view) { setNext(name); });
    } else {
        std::string name;
        std::string value;
        int more = store.IniFirstKey(handle, name, value);
        for (; more == 0; more = store.IniNextKey(handle, name, value)) {
            setNext(name);
        }
        if (more < 0) {
            return -2;
        }
    }
    (void)host.setVariable(variable.with(0), numberText(count));
    return count;
}

// The first flaw of the texts IniDel uses: none of them may hold a NUL byte.
std::optional<CallFailure> delRefusal(const Args& args, bool byName) {
    if (keyNameFlaw(args[0]) == TextFlaw::Nul) {
        return CallFailure::refused(TextSubject::KeyName, TextFlaw::Nul);
    }
    if (byName && sectionNameFlaw(args[1]) == TextFlaw::Nul) {
        return CallFailure::refused(TextSubject::SectionName, TextFlaw::Nul);
    }
    if (byName && fileNameFlaw(args[2]) != TextFlaw::None) {
        return CallFailure::refused(TextSubject::FileName, TextFlaw::Nul);
    }
    return std::nullopt;
}

// "yes" and "on", in any case, are true.
int boolOf(std::string_view value) noexcept {
    return IniNamesEqual(value, "yes") || IniNamesEqual(value, "on") ? 1 : 0;
}

// IniGet and IniBool of one key by section and file: the file is read line
// by line up to the key, not loaded, and the call answers as one that opens
// the section, reads the key and closes the section (whose number it uses
// up when the section is there).
void readOneKey(bool isBool, const CallTarget& target, std::string_view key, OneCallSection& oneCall,
                CallContext& context, std::string& result) {
    std::string value;
    SeekStatus why = SeekStatus::Missing;
    int error = 0;
    const int read = IniReadKey(target.fullFile(), target.section(), key, value, &why, &error);
    if (read < 0) {
        (void)oneCall.settleNumber(false);
        context.failure = CallFailure::notOpened(read, target.file(), target.section(), SeekStatus::Unreadable, 0);
        result = numberText(read);
        return;
    }
    if (oneCall.settleNumber(why == SeekStatus::Found) == 0) {
        context.failure = CallFailure::notOpened(0, target.file(), target.section(), why, error);
        result = numberText(0);
        return;
    }
    if (!isBool) {
        result = std::move(value);
    } else if (read == 0) {
        context.failure = CallFailure::named(FailureCause::KeyAbsent, {}, key);
        result = numberText(-1);
    } else {
        result = numberText(boolOf(value));
    }
}

// IniDel of one key by section and file, under the writers' lock that the
// call holds: the file is streamed through the change, not loaded.
void deleteOneKey(const CallTarget& target, const std::string& file, std::string_view key, const WriteLock* lock,
                  OneCallSection& oneCall, CallContext& context, std::string& result) {
    SeekStatus found = SeekStatus::Missing;
    int openError = 0;
    FileError why;
    const int deleted = IniWriteKey(file, target.section(), key, std::nullopt, lock, &found, &openError, &why);
    const std::int16_t number = oneCall.settleNumber(found == SeekStatus::Found);
    if (deleted == -2) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        result = numberText(-2);
    } else if (deleted < 0 && found == SeekStatus::Unreadable) {
        // The key may well be in a file that could not be read.
        context.failure = CallFailure::notOpened(0, target.file(), target.section(), found, openError);
        result = numberText(-1);
    } else if (deleted < 0) {
        context.failure = CallFailure::notWritten(target.file(), why, number);
        result = numberText(-1);
    } else {
        result = numberText(0);
    }
}

// IniSet of one key by section and file, under the writers' lock that the
// call holds: the file is streamed through the change. A missing section is
// made, and uses up a number as a new section does.
void setOneKey(const CallTarget& target, const std::string& file, std::string_view key, std::string_view value,
               const WriteLock* lock, OneCallSection& oneCall, CallContext& context, std::string& result) {
    SeekStatus found = SeekStatus::Missing;
    int openError = 0;
    FileError why;
    const int set = IniWriteKey(file, target.section(), key, value, lock, &found, &openError, &why);
    const bool unread = set == -2 || found == SeekStatus::Unreadable;
    const std::int16_t number = oneCall.settleNumber(!unread);
    if (set == -2) {
        context.failure = CallFailure::of(FailureCause::OutOfMemory);
        result = numberText(-2);
    } else if (set < 0 && unread) {
        // A file that holds the section but could not be read: nothing was
        // set, and "0" would say that it was.
        context.failure = CallFailure::unreadable(target.file(), openError);
        result = numberText(-1);
    } else if (set < 0) {
        context.failure = CallFailure::notWritten(target.file(), why, number);
        result = numberText(-1);
    } else {
        result = numberText(0);
    }
}

}  // namespace

// IniGet, IniBool (IniGetBool), IniDel, IniEnum:
//   (key-or-stem, handle) or (key-or-stem, section, file)
EntryStatus iniHandle(std::string_view calledName, const Args& args, CallContext& context,
                      std::string& result) {
    if (args.count() == 4 && IniNamesEqual(calledName, "IniGet")) {
        return iniGetWithDefault(args, context, result);
    }
    if (IniNamesEqual(calledName, "IniGetAll")) {
        return iniGetAll(args, context, result);
    }
    if (args.count() < 2) {
        result.clear();
        context.failure = CallFailure::of(FailureCause::TooFewArguments);
        return EntryStatus::Handled;
    }
    const bool isDel = IniNamesEqual(calledName, "IniDel");
    const CallTarget target(args, 1, args.count() == 3);
    const bool byName = target.byName();
    if (isDel) {
        if (std::optional<CallFailure> refusal = delRefusal(args, byName)) {
            context.failure = *refusal;
            result = numberText(-5);
            return EntryStatus::Handled;
        }
    }
    // A section named by name is this call's own; one named by a handle is
    // the process's, reached under its mutex (no file is read or written
    // on that path).
    OneCallSection oneCall(context);
    std::optional<StoreAccess> access;
    SectionStore* reached = nullptr;
    std::optional<WriteLock> lock;
    int handle = 0;
    const bool isEnum = IniNamesEqual(calledName, "IniEnum");
    const bool isGet = IniNamesEqual(calledName, "IniGet");
    const bool isBool = IniNamesEqual(calledName, "IniGetBool") || IniNamesEqual(calledName, "IniBool");
    if (byName && (isGet || isBool) && oneCall.lendNumber()) {
        readOneKey(isBool, target, args[0], oneCall, context, result);
        return EntryStatus::Handled;
    }
    if (byName) {
        // The section keeps its file's full name; the lock is taken for
        // that same name, so the save finds it held.
        const std::string& file = target.fullFile();
        if (isDel && !target.inTransaction()) {
            // A delete by name is a read-modify-write of the file: hold the
            // writers' lock from the read until the save (a transaction
            // holds it for its copy).
            FileError locking;
            lock.emplace(WriteLock::acquire(file, &locking));
            if (!lock->held() && locking.failure == FileFailure::NamesDirectory) {
                // A name of a directory is never written, found or not.
                context.failure = CallFailure::notWritten(args[2], locking);
                result = numberText(-1);
                return EntryStatus::Handled;
            }
            if (!lock->held()) {
                // Without the lock nothing may be changed, but a section
                // that is not there (an empty file name, a file in a missing
                // directory) needs no change.
                SeekStatus why = SeekStatus::Missing;
                const int probe = oneCall.open(file, args[1], &why);
                if (probe < 0) {
                    context.failure = CallFailure::of(FailureCause::OutOfMemory);
                    result = numberText(probe);
                } else if (probe > 0 || why == SeekStatus::Unreadable) {
                    context.failure = CallFailure::notWritten(args[2], locking);
                    result = numberText(-1);
                } else {
                    result = numberText(0);
                }
                return EntryStatus::Handled;
            }
        }
        if (isDel && oneCall.lendNumber()) {
            deleteOneKey(target, file, args[0], lock ? &*lock : nullptr, oneCall, context, result);
            return EntryStatus::Handled;
        }
        SeekStatus why = SeekStatus::Missing;
        int error = 0;
        // A by-name IniEnum drains its section as the names are set: each
        // key's memory goes back as it is passed, for the interpreter's
        // variables.
        oneCall.store().readForOneWalk(isEnum);
        handle = isDel ? oneCall.open(file, args[1], &why, &error) : oneCall.open(args[2], args[1], &why, &error);
        if (handle <= 0) {
            if (isDel && handle == 0 && why == SeekStatus::Missing) {
                result = numberText(0);  // nothing to delete
                return EntryStatus::Handled;
            }
            context.failure = CallFailure::notOpened(handle, args[2], args[1], why, error);
            // The key may well be in a file that could not be read.
            result = numberText(isDel && handle == 0 ? -1 : handle);
            return EntryStatus::Handled;
        }
        reached = &oneCall.store();
    } else {
        handle = target.handle();
        // Reads go on while the section is being saved; a delete waits.
        access.emplace(context, static_cast<std::int16_t>(handle),
                       isDel ? StoreAccess::Purpose::Change : StoreAccess::Purpose::Read);
        reached = &access->store();
        if (handle == 0) {
            context.failure = CallFailure::named(FailureCause::NotAHandle, {}, args[1]);
            // A delete that names no section deleted nothing.
            result = numberText(isDel ? -1 : 0);
            return EntryStatus::Handled;
        }
        if (handle < 0) {
            context.failure = CallFailure::noSuchHandle(handle);
            result = numberText(handle);
            return EntryStatus::Handled;
        }
    }
    SectionStore& store = *reached;
    const auto h = static_cast<std::int16_t>(handle);
    const bool open = store.IniFindSection(h) != nullptr;
    if (!open) {
        context.failure = CallFailure::noSuchHandle(handle);
    }
    if (isGet) {
        if (store.IniGetValue(h, args[0], result) < 0) {
            context.failure = CallFailure::of(FailureCause::OutOfMemory);
            result = numberText(-2);
        }
    } else if (isBool) {
        const int value = store.IniGetBoolValue(h, args[0]);
        if (value < 0 && open) {
            context.failure = CallFailure::named(FailureCause::KeyAbsent, {}, args[0]);
        }
        result = numberText(value);
    } else if (isDel) {
        const int deleted = store.IniSetKey(h, args[0], std::nullopt);
        if (deleted == -2) {
            context.failure = CallFailure::of(FailureCause::OutOfMemory);
        }
        if (deleted != 0) {
            result = numberText(deleted);
            return EntryStatus::Handled;
        }
        if (byName) {
            FileError why;
            if (IniSaveSection(store, h, lock ? &*lock : nullptr, &why) != 0) {
                context.failure = CallFailure::notWritten(args[2], why, handle);
                result = numberText(-1);
                return EntryStatus::Handled;
            }
        }
        result = numberText(0);
    } else if (isEnum) {
        const long count = enumerateKeys(store, context.host, h, args[0], byName);
        if (count < 0) {
            context.failure = CallFailure::of(FailureCause::OutOfMemory);
        }
        result = numberText(count);
    } else {
        result = numberText(handle);
    }
    return EntryStatus::Handled;
}

// IniSet(key, value, handle) or IniSet(key, value, section, file); IniAdd
// with the same arguments
EntryStatus iniSetFunc(std::string_view calledName, const Args& args, CallContext& context,
                       std::string& result) {
    if (args.count() < 3) {
        context.failure = CallFailure::of(FailureCause::TooFewArguments);
        result = numberText(1);
        return EntryStatus::Handled;
    }
    const CallTarget target(args, 2, args.count() >= 4);
    const bool byName = target.byName();
    const std::pair<TextSubject, TextFlaw> flaws[] = {
        {TextSubject::KeyName, keyNameFlaw(args[0])},
        {TextSubject::Value, valueFlaw(args[1])},
        {TextSubject::SectionName, byName ? sectionNameFlaw(args[2]) : TextFlaw::None},
        {TextSubject::FileName, byName ? fileNameFlaw(args[3]) : TextFlaw::None},
    };
    for (const auto& [subject, flaw] : flaws) {
        if (flaw != TextFlaw::None) {
            context.failure = CallFailure::refused(subject, flaw);
            result = numberText(-5);
            return EntryStatus::Handled;
        }
    }
    OneCallSection oneCall(context);
    std::optional<StoreAccess> access;
    SectionStore* reached = nullptr;
    std::optional<WriteLock> lock;
    int handle = 0;
    if (byName) {
        if (args[3].empty()) {
            context.failure = CallFailure::of(FailureCause::EmptyFileName);
            result = numberText(-1);
            return EntryStatus::Handled;
        }
        const std::string& file = target.fullFile();
        FileError locking;
        // A transaction holds the writers' lock for its copy.
        if (!target.inTransaction()) {
            lock.emplace(WriteLock::acquire(file, &locking));
        }
        if (lock && !lock->held()) {
            context.failure = CallFailure::notWritten(args[3], locking);
            result = numberText(-1);
            return EntryStatus::Handled;
        }
        if (!IniNamesEqual(calledName, "IniAdd") && oneCall.lendNumber()) {
            setOneKey(target, file, args[0], args[1], lock ? &*lock : nullptr, oneCall, context, result);
            return EntryStatus::Handled;
        }
        SeekStatus why = SeekStatus::Missing;
        int error = 0;
        handle = oneCall.open(file, args[2], &why, &error);
        if (handle == 0 && why == SeekStatus::Missing) {
            handle = oneCall.create(file, args[2]);
        }
        if (handle <= 0) {
            // A file that holds the section but could not be read: nothing
            // was set, and "0" would say that it was.
            context.failure = handle < 0 ? CallFailure::of(FailureCause::OutOfMemory)
                                         : CallFailure::unreadable(args[3], error);
            result = numberText(handle < 0 ? handle : -1);
            return EntryStatus::Handled;
        }
        reached = &oneCall.store();
    } else {
        handle = target.handle();
        access.emplace(context, static_cast<std::int16_t>(handle));
        reached = &context.store;
        if (handle == 0) {
            // Three arguments, or a fourth with a section that reads as a
            // handle of 0: no section is named, and nothing was set.
            context.failure = CallFailure::named(FailureCause::NotAHandle, {}, args[2]);
            result = numberText(-1);
            return EntryStatus::Handled;
        }
        if (handle < 0) {
            context.failure = CallFailure::noSuchHandle(handle);
            result = numberText(handle);
            return EntryStatus::Handled;
        }
    }
    SectionStore& store = *reached;
    const auto h = static_cast<std::int16_t>(handle);
    const bool adds = IniNamesEqual(calledName, "IniAdd");
    const int stored = adds ? store.IniAddKey(h, args[0], args[1]) : store.IniSetKey(h, args[0], args[1]);
    if (stored != 0) {
        // A failed store changed nothing; a section by name is not saved.
        context.failure = stored == -1 ? CallFailure::noSuchHandle(handle)
                                       : CallFailure::of(FailureCause::OutOfMemory);
        result = numberText(stored);
        return EntryStatus::Handled;
    }
    if (byName) {
        FileError why;
        if (IniSaveSection(store, h, lock ? &*lock : nullptr, &why) != 0) {
            context.failure = CallFailure::notWritten(args[3], why, handle);
            result = numberText(-1);
            return EntryStatus::Handled;
        }
    }
    result = numberText(0);
    return EntryStatus::Handled;
}

}  // namespace quillet
