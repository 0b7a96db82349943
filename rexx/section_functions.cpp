#include "inifile/ini_file.h"
#include "rexx/dispatched_functions.h"
#include "rexx/functions.h"

namespace quillet {

namespace {

constexpr int kMalformed = -5;

// IniCopy(handle, section, file): the target is read, changed and written
// under the writers' lock, so no other process's change to it is lost.
int copySection(CallContext& context, std::int16_t source, std::string_view section,
                std::string_view file) {
    SectionStore& store = context.store;
    WriteLock lock = WriteLock::acquire(file);
    if (!lock.held()) {
        return -1;
    }
    SeekStatus why = SeekStatus::Missing;
    int target = IniOpenSection(store, file, section, &why);
    if (target == 0 && why == SeekStatus::Unreadable) {
        return -1;  // never a new, empty section in place of one not read
    }
    if (target == 0) {
        target = IniCreateSection(store, file, section);
    }
    if (target <= 0) {
        return target;
    }
    const auto targetHandle = static_cast<std::int16_t>(target);
    std::string name;
    std::string value;
    for (int more = store.IniFirstKey(source, name, value); more == 0;
         more = store.IniNextKey(source, name, value)) {
        // A key that cannot be stored (memory) is left out; the rest goes on.
        (void)store.IniSetKey(targetHandle, name, value);
    }
    int saved = IniSaveSection(store, targetHandle, &lock);
    store.IniCloseSection(targetHandle);
    return saved == 0 ? target : -1;
}

}  // namespace

// IniClose(handle), IniSave(handle [, file]), IniCopy(handle, section, file)
EntryStatus iniOther(std::string_view calledName, const Args& args, CallContext& context,
                     std::string& result) {
    int outcome = kMalformed;
    if (args.count() > 0) {
        const std::int16_t handle = parseHandle(args[0]);
        if (IniNamesEqual(calledName, "IniClose")) {
            context.store.IniCloseSection(handle);
            outcome = 0;
        } else if (IniNamesEqual(calledName, "IniSave")) {
            outcome = args.count() == 2 ? IniWriteSection(context.store, handle, args[1])
                                        : IniSaveSection(context.store, handle);
        } else if (IniNamesEqual(calledName, "IniCopy")) {
            if (args.count() == 3) {
                outcome = copySection(context, handle, args[1], args[2]);
            }
        } else if (IniNamesEqual(calledName, "IniDelSection")) {
            outcome = iniDelSection(args);
        }
    }
    result = numberText(outcome);
    return EntryStatus::Handled;
}

}  // namespace quillet
