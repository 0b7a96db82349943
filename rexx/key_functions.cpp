#include <optional>

#include "inifile/ini_file.h"
#include "rexx/dispatched_functions.h"
#include "rexx/functions.h"
#include "rexx/stem_writer.h"

namespace quillet {

namespace {

// What a one-call section needs at the end of the call.
enum class TargetState {
    ByHandle,  // named by a handle: left alone
    Opened,    // opened for this call: closed
    Changed,   // opened and changed: saved, then closed
};

// stem.1 ... stem.n get the key names, then stem.0 gets n. A section opened
// for this call alone is drained as it goes (its keys are not needed after).
long enumerateKeys(CallContext& context, std::int16_t handle, std::string_view stem, bool drain) {
    StemName variable(stem);
    long count = 0;
    auto setNext = [&](std::string_view name) {
        ++count;
        (void)context.host.setVariable(variable.with(count), name);
    };
    if (drain) {
        (void)context.store.IniDrainKeys(handle, [&](std::string_view name, std::string_view) { setNext(name); });
    } else {
        std::string name;
        std::string value;
        for (int more = context.store.IniFirstKey(handle, name, value); more == 0;
             more = context.store.IniNextKey(handle, name, value)) {
            setNext(name);
        }
    }
    (void)context.host.setVariable(variable.with(0), numberText(count));
    return count;
}

// The answer of a change made by name: the store's failure first, then the
// save's.
int changeOutcome(int stored, int saved) {
    if (stored == -2) {
        return -2;
    }
    return saved == 0 ? 0 : -1;
}

}  // namespace

// IniGet, IniBool (IniGetBool), IniDel, IniEnum:
//   (key-or-stem, handle) or (key-or-stem, section, file)
EntryStatus iniHandle(std::string_view calledName, const Args& args, CallContext& context,
                      std::string& result) {
    if (args.count() == 4 && IniNamesEqual(calledName, "IniGet")) {
        return iniGetWithDefault(args, context, result);
    }
    SectionStore& store = context.store;
    if (args.count() < 2) {
        result.clear();
        return EntryStatus::Handled;
    }
    const bool isDel = IniNamesEqual(calledName, "IniDel");
    TargetState state = TargetState::ByHandle;
    std::optional<WriteLock> lock;
    int handle = parseHandle(args[1]);
    if (handle == 0 && args.count() == 3) {
        if (isDel) {
            // A delete by name is a read-modify-write of the file: hold the
            // writers' lock from the read until the save.
            lock.emplace(WriteLock::acquire(args[2]));
            if (!lock->held()) {
                // Without the lock nothing may be changed, but a section
                // that is not there (an empty file name, a file in a missing
                // directory) needs no change: the open's status answers, as
                // for any other missing section.
                const int probe = IniOpenSection(store, args[2], args[1]);
                if (probe > 0) {
                    store.IniCloseSection(static_cast<std::int16_t>(probe));
                }
                result = numberText(probe > 0 ? -1 : probe);
                return EntryStatus::Handled;
            }
        }
        SeekStatus why = SeekStatus::Missing;
        handle = IniOpenSection(store, args[2], args[1], &why);
        if (handle == 0 && isDel && why == SeekStatus::Unreadable) {
            handle = -1;  // the key may well be in the file still
        }
        state = TargetState::Opened;
    }
    if (handle <= 0) {
        result = numberText(handle);
        return EntryStatus::Handled;
    }
    const auto h = static_cast<std::int16_t>(handle);
    int outcome = 0;
    if (IniNamesEqual(calledName, "IniGet")) {
        (void)store.IniGetValue(h, args[0], result);
    } else if (IniNamesEqual(calledName, "IniGetBool") || IniNamesEqual(calledName, "IniBool")) {
        result = numberText(store.IniGetBoolValue(h, args[0]));
    } else if (isDel) {
        (void)store.IniSetKey(h, args[0], std::nullopt);
        if (state == TargetState::Opened) {
            state = TargetState::Changed;
        }
        result = numberText(0);
    } else if (IniNamesEqual(calledName, "IniEnum")) {
        result = numberText(enumerateKeys(context, h, args[0], state == TargetState::Opened));
    } else {
        result = numberText(handle);
    }
    if (state == TargetState::Changed) {
        outcome = changeOutcome(0, IniSaveSection(store, h, lock ? &*lock : nullptr));
        result = numberText(outcome);
    }
    if (state != TargetState::ByHandle) {
        store.IniCloseSection(h);
    }
    return EntryStatus::Handled;
}

// IniSet(key, value, handle) or IniSet(key, value, section, file)
EntryStatus iniSetFunc(std::string_view, const Args& args, CallContext& context, std::string& result) {
    SectionStore& store = context.store;
    if (args.count() < 3) {
        result = numberText(1);
        return EntryStatus::Handled;
    }
    std::optional<WriteLock> lock;
    bool opened = false;
    int handle = parseHandle(args[2]);
    if (handle == 0 && args.count() >= 4) {
        lock.emplace(WriteLock::acquire(args[3]));
        if (!lock->held()) {
            result = numberText(-1);
            return EntryStatus::Handled;
        }
        SeekStatus why = SeekStatus::Missing;
        handle = IniOpenSection(store, args[3], args[2], &why);
        if (handle == 0 && why == SeekStatus::Missing) {
            handle = IniCreateSection(store, args[3], args[2]);
        }
        if (handle == 0) {
            // The file holds the section but could not be read: nothing was
            // set, and "0" would say that it was.
            handle = -1;
        }
        opened = true;
    }
    if (handle <= 0) {
        result = numberText(handle);
        return EntryStatus::Handled;
    }
    const auto h = static_cast<std::int16_t>(handle);
    const int stored = store.IniSetKey(h, args[0], args[1]);
    int outcome = stored == -2 ? -2 : 0;
    if (opened) {
        // A failed store may have left a key without its value: never save
        // that over the file.
        int saved = stored == -2 ? -1 : IniSaveSection(store, h, &*lock);
        outcome = changeOutcome(stored, saved);
        store.IniCloseSection(h);
    }
    result = numberText(outcome);
    return EntryStatus::Handled;
}

}  // namespace quillet
