/*
 * Carries the library's requests to the interpreter through the REXX C API. Variables are set,
 * fetched and dropped with one SHVBLOCK per RexxVariablePool call, and the pool's return code goes
 * back to the caller, while registration codes are discarded. Under ooRexx each registration is
 * also counted, and the bulk drop works from those counts; otherwise the base class handles the
 * bulk drop.
 */
#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <string>

#include "rexx/host_interface.h"
#include "rexx/oorexx_registrations.h"

namespace quillet {

namespace {

class ReginaHost final : public RexxHost {
public:
    void registerFunction(const char* name, const char* entry) override {
        (void)RexxRegisterFunctionDll(name, kModuleName, entry);
        if (oorexx::servesThisLibrary()) {
            oorexx::noteRegistration(name);
        }
    }

    void deregisterFunction(const char* name) override { (void)RexxDeregisterFunction(name); }

    void deregisterFunctions(std::span<const char* const> names) override {
        if (oorexx::servesThisLibrary()) {
            oorexx::dropRegistrations(names);
            return;
        }
        RexxHost::deregisterFunctions(names);
    }

    int setVariable(std::string_view name, std::string_view value) override {
        SHVBLOCK block{};
        block.shvnext = nullptr;
        block.shvname.strptr = const_cast<char*>(name.data());
        // The length travels beside the pointer, so the view needs no terminating NUL.
        block.shvname.strlength = name.size();
        block.shvvalue.strptr = const_cast<char*>(value.data());
        block.shvvalue.strlength = value.size();
        // The symbolic request treats the name as program text would be: it is uppercased and
        // variables in its tail are replaced by their values.
        block.shvcode = RXSHV_SYSET;
        return static_cast<int>(RexxVariablePool(&block));
    }

    int fetchVariable(std::string_view name, std::string& value) override {
        // Into a buffer of the library's own, larger until the value fits.
        std::string buffer(256, '\0');
        // Each truncated answer makes the buffer four times larger: a value of 1000 bytes fails at
        // 256 and fits at 1024. Growth ends at 1 GiB. The block is built anew each round because
        // resizing may move the buffer and the call changes the lengths.
        for (;;) {
            SHVBLOCK block{};
            block.shvname.strptr = const_cast<char*>(name.data());
            block.shvname.strlength = name.size();
            block.shvvalue.strptr = buffer.data();
            block.shvvalue.strlength = buffer.size();
            block.shvvaluelen = buffer.size();
            block.shvcode = RXSHV_SYFET;
            const auto rc = static_cast<int>(RexxVariablePool(&block));
            if ((rc & RXSHV_TRUNC) != 0 && buffer.size() < (std::size_t{1} << 30)) {
                buffer.resize(buffer.size() * 4);
                continue;
            }
            value.assign(buffer.data(), block.shvvalue.strlength);
            return rc & ~RXSHV_TRUNC;
        }
    }

    int dropVariable(std::string_view name) override {
        SHVBLOCK block{};
        block.shvname.strptr = const_cast<char*>(name.data());
        block.shvname.strlength = name.size();
        block.shvcode = RXSHV_SYDRO;
        return static_cast<int>(RexxVariablePool(&block));
    }
};

}  // namespace

RexxHost& reginaHost() {
    static ReginaHost host;
    return host;
}

}  // namespace quillet
