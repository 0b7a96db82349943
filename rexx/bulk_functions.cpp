#include <array>
#include <cstring>

#include "inifile/ini_file.h"
#include "rexx/functions.h"
#include "rexx/stem_writer.h"

namespace quillet {

namespace {

constexpr std::uint16_t kSectionListSize = 2048;

}  // namespace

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
    std::array<char, kSectionListSize> list{};
    const int count = IniListSections(args[1], list.data(), kSectionListSize);
    if (count < 0) {
        result = numberText(count);
        return EntryStatus::Handled;
    }
    (void)IniSetStemVarLong(context.host, args[0], 0, count);
    // A header with nothing between its brackets lists as an empty name,
    // which ends the walk as the end of the list does.
    const char* name = list.data();
    for (long i = 1; *name != '\0'; ++i) {
        const std::size_t length = std::strlen(name);
        (void)IniSetStemVarNum(context.host, args[0], i, std::string_view(name, length));
        name += length + 1;
    }
    result = numberText(count);
    return EntryStatus::Handled;
}

}  // namespace quillet
