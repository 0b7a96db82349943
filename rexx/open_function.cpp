#include "inifile/ini_file.h"
#include "rexx/functions.h"

namespace quillet {

// IniOpen(section, file [, "create"])
EntryStatus iniOpen(std::string_view, const Args& args, CallContext& context, std::string& result) {
    if (args.count() < 2) {
        result = numberText(0);
        return EntryStatus::Handled;
    }
    int handle = IniOpenSection(context.store, args[1], args[0]);
    if (handle == 0 && args.count() == 3 && IniNamesEqual(args[2], "create")) {
        handle = IniCreateSection(context.store, args[1], args[0]);
    }
    result = numberText(handle);
    return EntryStatus::Handled;
}

}  // namespace quillet
