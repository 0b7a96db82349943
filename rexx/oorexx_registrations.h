// What ooRexx needs of the library beyond the classic registration calls
// that Regina and ooRexx share, so that IniDropFuncs leaves nothing
// registered or callable there either. Used by regina_host.cpp only.
//
// ooRexx differs from Regina in two ways here:
//  - Its registrations live in rxapi, a daemon shared by the user's ooRexx
//    processes, and count references: every registration of a name by a
//    process adds one, every RexxDeregisterFunction takes one away, and the
//    name stays registered until none is left. (Regina refuses a second
//    registration; one drop takes the name away.)
//  - The interpreter keeps each external function it has once called in a
//    table of its own, which only its RxFuncDrop clears. A function dropped
//    through the API alone stays callable, and RxFuncQuery still finds it.
#pragma once

#include <span>

namespace quillet::oorexx {

// The REXX API this library calls is ooRexx's (the library was loaded by
// ooRexx), not Regina's. Decided on the first call, from the library that
// serves the API.
[[nodiscard]] bool servesThisLibrary() noexcept;

// Counts a registration of `name` (one of the table's names, which live as
// long as the library) that this process made: a drop takes as many away.
void noteRegistration(const char* name) noexcept;

// Takes this process's registrations of every name away: RxFuncDrop for all
// of them in one REXX program run by ooRexx (which empties the interpreter's
// table and drops one registration each), then RexxDeregisterFunction until
// rxapi answers that the name is gone, at most once for each registration
// counted plus one made by the procedure itself (its RxFuncAdd). A name
// that another process registered as well stays registered for that one.
void dropRegistrations(std::span<const char* const> names) noexcept;

}  // namespace quillet::oorexx
