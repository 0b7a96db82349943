// The conventions every entry point follows: arguments as text, handle
// arguments read as numbers, results as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// The arguments of one call. An argument is its whole text, NUL bytes
// included; an omitted argument reads as empty.
class Args {
public:
    Args() = default;
    explicit Args(std::vector<std::string_view> texts) : texts_(std::move(texts)) {}

    [[nodiscard]] std::size_t count() const noexcept { return texts_.size(); }
    // Argument i, counted from 0; empty beyond the count.
    [[nodiscard]] std::string_view operator[](std::size_t i) const noexcept;

    // Text of one argument as the interpreter passed it (pointer may be null).
    [[nodiscard]] static std::string_view argumentText(const char* data, std::size_t length) noexcept;

private:
    std::vector<std::string_view> texts_;
};

// A handle argument: blanks and tabs skipped, one optional sign, decimal
// digits up to the first other character, built in 32 bits with wrap-around,
// low 16 bits taken as a signed number. No digits give 0.
[[nodiscard]] std::int16_t parseHandle(std::string_view text) noexcept;

// The text is wholly a number (blanks and tabs, one optional sign, at least
// one digit, blanks and tabs) that reads as a handle other than 0. In the
// by-name form of the key functions only such a text is a handle; any
// other text names a section.
[[nodiscard]] bool readsAsHandle(std::string_view text) noexcept;

// The result text of a number, as "%d" writes it.
[[nodiscard]] std::string numberText(long number);

// What an entry point answers the interpreter.
enum class [[nodiscard]] EntryStatus : unsigned {
    Handled = 0,
    IncorrectCall = 40,  // raises SYNTAX 40 in the procedure
};

}  // namespace quillet
