/*
 * Turns argument text into views and handle numbers, and numbers into result text; parseHandle
 * accepts any text, while readsAsHandle checks the form of the whole text before it asks
 * parseHandle for the value.
 */
#include "rexx/call_frame.h"


namespace quillet {

// Out of line: inlined into a caller that indexes past a short list, GCC 12
// reports a bounds error on the branch that the size check rules out.
std::string_view Args::operator[](std::size_t i) const noexcept {
    return i < texts_.size() ? texts_[i] : std::string_view();
}

std::string_view Args::argumentText(const char* data, std::size_t length) noexcept {
    if (data == nullptr) {
        return {};
    }
    return std::string_view(data, length);
}

std::int16_t parseHandle(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Unsigned, so that a long run of digits wraps instead of overflowing; the low 16 bits stay
    // exact, and 65537 gives 1.
    std::uint32_t number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (negative) {
        number = 0u - number;
    }
    // Values from 32768 to 65535 come out negative: 65535 and -1 both give -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(number & 0xFFFFu));
}

bool readsAsHandle(std::string_view text) noexcept {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    if (i == digits) {
        return false;
    }
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    // The form alone is not enough: 65536 is all digits, but its low 16 bits are 0, so the answer
    // is false.
    return i == text.size() && parseHandle(text) != 0;
}

std::string numberText(long number) { return std::to_string(number); }

}  // namespace quillet
