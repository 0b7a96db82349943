#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "rexx/functions.h"
#include "rexx/stem_writer.h"

namespace quillet {

// IniLoad(section, file): sets section.key to each key's value.
EntryStatus iniLoadRx(std::string_view, const Args& args, CallContext& context, std::string& result) {
    if (args.count() < 2) {
        result = numberText(-5);
        return EntryStatus::Handled;
    }
    SectionStore& store = context.store;
    const int handle = IniOpenSection(store, args[1], args[0]);
    if (handle > 0) {
        const auto h = static_cast<std::int16_t>(handle);
        // The section lives for this call only: each key goes once its
        // variable is set, and the interpreter's new variables take its memory.
        StemName variable(args[0]);
        (void)store.IniDrainKeys(h, [&](std::string_view name, std::string_view value) {
            (void)context.host.setVariable(variable.with(name), value);
        });
        store.IniCloseSection(h);
    }
    result = numberText(handle);
    return EntryStatus::Handled;
}

// IniEnumSections(stem, file)
EntryStatus iniEnumSect(std::string_view, const Args& args, CallContext& context, std::string& result) {
    if (args.count() < 2) {
        result = numberText(0);
        return EntryStatus::Handled;
    }
    std::vector<std::string> names;
    const int count = IniListSections(args[1], names);
    if (count == -1) {
        // Not read whole: no list at all rather than a part passed off as
        // the whole.
        result = numberText(0);
        return EntryStatus::Handled;
    }
    if (count < 0) {
        result = numberText(count);
        return EntryStatus::Handled;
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
