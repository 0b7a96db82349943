// One operation of the library on the real file system, for the shell tests
// of saving (permissions, locks, injected system-call failures, kills).
//
//   save_tool set FILE SECTION KEY VALUE   IniSet by section and file: lock,
//                                          open, set, save, close
//   save_tool bulk FILE SECTION N PREFIX   the same with N keys set at once:
//                                          key00001 = PREFIX1, ...
//   save_tool hold-lock FILE SECONDS       takes the writers' lock of FILE,
//                                          prints "locked", sleeps, exits
//
// Exit status: 0 when the operation answered 0, 1 otherwise, 2 on a usage
// error. Nothing goes to stdout before the operation, and the operation
// starts right after a getppid() call, so that a tracer can tell the
// system calls of the save from those of the program's start.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "inifile/ini_file.h"
#include "rexx/functions.h"
#include "rexx/host_interface.h"

namespace {

using namespace quillet;

class NoHost final : public RexxHost {
public:
    void registerFunction(const char*, const char*) override {}
    void deregisterFunction(const char*) override {}
    int setVariable(std::string_view, std::string_view) override { return 0; }
    int fetchVariable(std::string_view, std::string&) override { return 1; }
    int dropVariable(std::string_view) override { return 1; }
};

// The marker that tells a tracer where the operation begins.
void operationStarts() { (void)::getppid(); }

int setByName(const char* file, const char* section, const char* key, const char* value) {
    SectionStore store;
    NoHost host;
    CallContext context{store, host};
    std::string result;
    Args args({key, value, section, file});
    operationStarts();
    EntryStatus status = iniSetFunc("INISET", args, context, result);
    return status == EntryStatus::Handled && result == "0" ? 0 : 1;
}

// What a by-name IniSet does, with many keys changed under one lock and
// saved once.
int bulkSet(const char* file, const char* sectionName, long count, const std::string& prefix) {
    SectionStore store;
    std::vector<std::pair<std::string, std::string>> keys;
    for (long i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "key%05ld", i);
        keys.emplace_back(name, prefix + std::to_string(i));
    }
    operationStarts();
    WriteLock lock = WriteLock::acquire(file);
    if (!lock.held()) {
        return 1;
    }
    SeekStatus why = SeekStatus::Missing;
    int handle = IniOpenSection(store, file, sectionName, &why);
    if (handle == 0 && why == SeekStatus::Missing) {
        handle = IniCreateSection(store, file, sectionName);
    }
    if (handle <= 0) {
        return 1;
    }
    const auto h = static_cast<std::int16_t>(handle);
    for (const auto& [name, value] : keys) {
        if (store.IniSetKey(h, name, value) != 0) {
            return 1;
        }
    }
    int saved = IniSaveSection(store, h, &lock);
    store.IniCloseSection(h);
    return saved == 0 ? 0 : 1;
}

int holdLock(const char* file, const char* seconds) {
    WriteLock lock = WriteLock::acquire(file);
    if (!lock.held()) {
        std::puts("not locked");
        return 1;
    }
    std::puts("locked");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::strtod(seconds, nullptr)));
    return 0;
}

int usage() {
    std::fputs("usage: save_tool set FILE SECTION KEY VALUE\n"
               "       save_tool bulk FILE SECTION N PREFIX\n"
               "       save_tool hold-lock FILE SECONDS\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view op = argc > 1 ? argv[1] : "";
    if (op == "set" && argc == 6) {
        return setByName(argv[2], argv[3], argv[4], argv[5]);
    }
    if (op == "bulk" && argc == 6) {
        return bulkSet(argv[2], argv[3], std::strtol(argv[4], nullptr, 10), argv[5]);
    }
    if (op == "hold-lock" && argc == 4) {
        return holdLock(argv[2], argv[3]);
    }
    return usage();
}
