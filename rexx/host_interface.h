// What the library needs of the REXX interpreter: registering and
// deregistering functions of this module, and setting variables of the
// calling procedure. Everything above this interface can run against a test
// double; regina_host.cpp talks to the interpreter that loaded the library,
// Regina or ooRexx (oorexx_registrations.h has what ooRexx needs besides).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillet {

// The module name every registration gives: the library's file name without
// "lib" and ".so". Regina would also find the library under an upper-case
// spelling, ooRexx keeps the case and looks for lib<name>.so as given.
inline constexpr const char* kModuleName = "quillet";

class RexxHost {
public:
    virtual ~RexxHost() = default;
    // Makes REXX function `name` call entry point `entry` of this module.
    // The interpreter's answer is not acted on.
    virtual void registerFunction(const char* name, const char* entry) = 0;
    virtual void deregisterFunction(const char* name) = 0;
    // Takes the registrations of all these names away, so that none of them
    // is registered or callable afterwards. By default deregisterFunction
    // for each in turn; an interpreter that needs more than that does it
    // here, once for the whole list.
    virtual void deregisterFunctions(std::span<const char* const> names) {
        for (const char* name : names) {
            deregisterFunction(name);
        }
    }
    // Sets the variable `name` (interpreted as a REXX symbol: the stem is
    // upper-cased and tails substituted) to `value`. Gives the variable
    // pool's return code: 0 or 1 when set, 8 for a name it refused.
    virtual int setVariable(std::string_view name, std::string_view value) = 0;
    // Fetches the variable `name` (interpreted as setVariable interprets
    // it) into `value`. Gives the variable pool's return code: 0 fetched,
    // 1 no such variable (nothing fetched), 8 a name it refused.
    virtual int fetchVariable(std::string_view name, std::string& value) = 0;
    // Drops the variable `name`: 0 dropped, 1 there was none, 8 refused.
    virtual int dropVariable(std::string_view name) = 0;
};

// The variable pool's answer bits.
inline constexpr int kPoolNewVariable = 1;
inline constexpr int kPoolBadName = 8;

// The interpreter that loaded the library.
[[nodiscard]] RexxHost& reginaHost();

}  // namespace quillet
