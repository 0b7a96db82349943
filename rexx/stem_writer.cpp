/*
 * Builds stem.tail names and passes them to the host's setVariable. The three setters are layered,
 * each turning one number into text for the next, while StemName reuses one buffer for loops over
 * many tails.
 */
#include "rexx/stem_writer.h"

#include <charconv>

#include "rexx/call_frame.h"

namespace quillet {

std::string composeStemName(std::string_view stem, std::string_view tail) {
    std::string name;
    name.reserve(stem.size() + 1 + tail.size());
    name.append(stem);
    if (stem.empty() || stem.back() != '.') {
        name.push_back('.');
    }
    name.append(tail);
    return name;
}

// The length is taken from the finished name, so name_ must stay declared before stemLength_: "A"
// gives "A." and 2.
StemName::StemName(std::string_view stem) : name_(composeStemName(stem, {})), stemLength_(name_.size()) {}

std::string_view StemName::with(std::string_view tail) {
    // Cutting back to the stem removes the previous tail, which also changes the text behind an
    // earlier view.
    name_.resize(stemLength_);
    name_.append(tail);
    return name_;
}

std::string_view StemName::with(long index) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, index);  // as "%ld" writes it
    return with(std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
}

int IniSetStemVar(RexxHost& host, std::string_view stem, std::string_view tail, std::string_view value) {
    return host.setVariable(composeStemName(stem, tail), value);
}

int IniSetStemVarNum(RexxHost& host, std::string_view stem, long index, std::string_view value) {
    return IniSetStemVar(host, stem, numberText(index), value);
}

int IniSetStemVarLong(RexxHost& host, std::string_view stem, long index, long number) {
    return IniSetStemVarNum(host, stem, index, numberText(number));
}

}  // namespace quillet
