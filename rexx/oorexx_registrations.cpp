#define INCL_RXFUNC
#include <rexxsaa.h>

#include "rexx/oorexx_registrations.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::oorexx {

namespace {

bool apiIsOoRexx() noexcept {
    // The loader bound this library's calls to whichever interpreter's API
    // came first in the process: the library that holds
    // RexxDeregisterFunction tells which one it was. ooRexx keeps the
    // classic API in librexxapi, Regina in libregina.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&RexxDeregisterFunction), &info) == 0 || info.dli_fname == nullptr) {
        return false;
    }
    std::string_view file(info.dli_fname);
    if (const auto slash = file.rfind('/'); slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    return file.starts_with("librexxapi.");
}

std::mutex countsMutex;
// Registrations made by this process since the last drop, by name. The
// keys are the table's names, compared by their text.
std::map<std::string, unsigned, std::less<>> registrationCounts;

// RxFuncDrop of every argument, run as a REXX program of its own (ooRexx
// allows an interpreter call while a procedure calls this library). Its
// table of called functions belongs to the process, not to the program.
void dropThroughRxFuncDrop(std::span<const char* const> names) noexcept {
    try {
        std::vector<RXSTRING> args(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            args[i].strptr = const_cast<char*>(names[i]);
            args[i].strlength = std::strlen(names[i]);
        }
        char program[] = "do i = 1 to arg(); call RxFuncDrop arg(i); end";
        RXSTRING instore[2]{};
        instore[0].strptr = program;
        instore[0].strlength = std::strlen(program);
        RXSTRING result{};
        short rc = 0;
        (void)RexxStart(static_cast<LONG>(args.size()), args.data(), "IniDropFuncs", instore, nullptr,
                        RXSUBROUTINE, nullptr, &rc, &result);
        // The translated program and a result, if any, are the interpreter's
        // memory.
        if (instore[1].strptr != nullptr) {
            (void)RexxFreeMemory(instore[1].strptr);
        }
        if (result.strptr != nullptr) {
            (void)RexxFreeMemory(result.strptr);
        }
    } catch (...) {
        // No memory for the argument list: the drops through the API below
        // still take the registrations away.
    }
}

}  // namespace

bool servesThisLibrary() noexcept {
    static const bool oorexx = apiIsOoRexx();
    return oorexx;
}

void noteRegistration(const char* name) noexcept {
    try {
        const std::lock_guard lock(countsMutex);
        ++registrationCounts[name];
    } catch (...) {
        // Uncounted, the drop still takes one registration and the one a
        // procedure made away.
    }
}

void dropRegistrations(std::span<const char* const> names) noexcept {
    dropThroughRxFuncDrop(names);
    for (const char* name : names) {
        unsigned counted = 0;
        {
            const std::lock_guard lock(countsMutex);
            if (const auto found = registrationCounts.find(std::string_view(name));
                found != registrationCounts.end()) {
                counted = found->second;
                found->second = 0;
            }
        }
        // 0 is "one registration dropped"; rxapi answers otherwise once the
        // name is gone (30) or when another process holds it (40).
        for (unsigned drop = 0; drop <= counted; ++drop) {
            if (RexxDeregisterFunction(name) != 0) {
                break;
            }
        }
    }
}

}  // namespace quillet::oorexx
