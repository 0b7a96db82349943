// The peak memory of one by-name read or change of a key, for
// `/usr/bin/time -v` (its "Maximum resident set size"): one call, then exit.
//
//   key_memory none                                  the program alone
//   key_memory get loading|streaming FILE SECTION KEY
//   key_memory set loading|streaming FILE SECTION KEY VALUE
//   key_memory setlong loading|streaming FILE SECTION KEY BYTES
//                                                    (a value of BYTES bytes)
//
// bench/key_memory.sh makes the files and runs every case.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inifile/ini_file.h"
#include "inifile/key_access.h"
#include "store/section_store.h"

using namespace quillet;

namespace {

int get(bool streaming, const std::string& file, const std::string& section, const std::string& key) {
    std::string value;
    if (streaming) {
        if (IniReadKey(file, section, key, value) != 1) {
            return 1;
        }
    } else {
        SectionStore store;
        const int handle = IniOpenSection(store, file, section);
        if (handle <= 0 || store.IniGetValue(static_cast<std::int16_t>(handle), key, value) != 0) {
            return 1;
        }
        store.IniCloseSection(static_cast<std::int16_t>(handle));
    }
    std::printf("%zu\n", value.size());
    return 0;
}

int set(bool streaming, const std::string& file, const std::string& section, const std::string& key,
        const std::string& value) {
    WriteLock lock = WriteLock::acquire(file);
    if (!lock.held()) {
        return 1;
    }
    if (streaming) {
        return IniWriteKey(file, section, key, value, &lock) == 0 ? 0 : 1;
    }
    SectionStore store;
    const int handle = IniOpenSection(store, file, section);
    if (handle <= 0) {
        return 1;
    }
    const auto h = static_cast<std::int16_t>(handle);
    const bool ok = store.IniSetKey(h, key, value) == 0 && IniSaveSection(store, h, &lock) == 0;
    store.IniCloseSection(h);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "none") {
        return 0;
    }
    if (argc < 6) {
        std::fprintf(stderr, "usage: key_memory none | get|set|setlong loading|streaming FILE SECTION KEY [VALUE]\n");
        return 2;
    }
    const std::string op = argv[1];
    const bool streaming = std::string(argv[2]) == "streaming";
    if (op == "get") {
        return get(streaming, argv[3], argv[4], argv[5]);
    }
    if (argc < 7) {
        return 2;
    }
    if (op == "set") {
        return set(streaming, argv[3], argv[4], argv[5], argv[6]);
    }
    if (op == "setlong") {
        return set(streaming, argv[3], argv[4], argv[5], std::string(std::strtoul(argv[6], nullptr, 10), 'y'));
    }
    return 2;
}
