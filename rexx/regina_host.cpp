#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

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
        block.shvname.strlength = name.size();
        block.shvvalue.strptr = const_cast<char*>(value.data());
        block.shvvalue.strlength = value.size();
        block.shvcode = RXSHV_SYSET;
        return static_cast<int>(RexxVariablePool(&block));
    }
};

}  // namespace

RexxHost& reginaHost() {
    static ReginaHost host;
    return host;
}

}  // namespace quillet
