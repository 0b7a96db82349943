#include "rexx/name_checks.h"

#include "inifile/line_shape.h"

namespace quillet {

namespace {

// The bytes that no name or value may hold: a NUL would end it for the
// reader, a CR or LF would end its line, a Ctrl-Z would end the file.
TextFlaw lineBreakingFlaw(std::string_view text) noexcept {
    for (char c : text) {
        switch (c) {
        case '\0':
            return TextFlaw::Nul;
        case '\r':
            return TextFlaw::Cr;
        case '\n':
            return TextFlaw::Lf;
        case '\x1a':
            return TextFlaw::CtrlZ;
        default:
            break;
        }
    }
    return TextFlaw::None;
}

}  // namespace

TextFlaw sectionNameFlaw(std::string_view name) noexcept {
    if (TextFlaw flaw = lineBreakingFlaw(name); flaw != TextFlaw::None) {
        return flaw;
    }
    // The header's name ends at its first ']'.
    return name.find(']') != std::string_view::npos ? TextFlaw::Bracket : TextFlaw::None;
}

TextFlaw keyNameFlaw(std::string_view name) noexcept {
    if (TextFlaw flaw = lineBreakingFlaw(name); flaw != TextFlaw::None) {
        return flaw;
    }
    // The name of a key line ends at its first '=' and is read without
    // blanks at its ends.
    if (name.find('=') != std::string_view::npos) {
        return TextFlaw::Equals;
    }
    if (!name.empty() && (isBlank(name.front()) || isBlank(name.back()))) {
        return TextFlaw::EndBlank;
    }
    return TextFlaw::None;
}

TextFlaw valueFlaw(std::string_view value) noexcept { return lineBreakingFlaw(value); }

TextFlaw fileNameFlaw(std::string_view name) noexcept {
    return name.find('\0') != std::string_view::npos ? TextFlaw::Nul : TextFlaw::None;
}

}  // namespace quillet
