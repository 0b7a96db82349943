// Names and values that a save could not write so that they read back as
// they are: a call that would store one is refused (-5) before anything
// changes.
//   section name  a NUL, CR, LF or Ctrl-Z byte, or ']'
//   key name      a NUL, CR, LF or Ctrl-Z byte, '=', or a blank (HT, LF,
//                 VT, FF, CR, space) at either end
//   value         a NUL, CR, LF or Ctrl-Z byte (blanks at its ends are
//                 allowed: the value reads back without them)
//   file name     a NUL byte
// An empty key name and section names with blanks at their ends are
// allowed. Each check gives the first flaw it finds, or TextFlaw::None.
#pragma once

#include <string_view>

#include "rexx/call_failure.h"

namespace quillet {

[[nodiscard]] TextFlaw sectionNameFlaw(std::string_view name) noexcept;
[[nodiscard]] TextFlaw keyNameFlaw(std::string_view name) noexcept;
[[nodiscard]] TextFlaw valueFlaw(std::string_view value) noexcept;
[[nodiscard]] TextFlaw fileNameFlaw(std::string_view name) noexcept;

}  // namespace quillet
