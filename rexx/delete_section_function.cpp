#include "inifile/ini_file.h"
#include "rexx/dispatched_functions.h"

namespace quillet {

namespace {

bool holdsNul(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

}  // namespace

int iniDelSection(const Args& args) {
    if (args.count() != 2) {
        return -5;
    }
    // A name cut at a NUL byte would remove some other section, or the
    // section from some other file.
    if (holdsNul(args[0]) || holdsNul(args[1])) {
        return -5;
    }
    FileError why;
    const int removed = IniDelSection(args[1], args[0], &why);
    if (removed != 0 && why.failure == FileFailure::OutOfMemory) {
        return -2;
    }
    return removed;
}

}  // namespace quillet
