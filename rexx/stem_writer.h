// Sets variables of the calling procedure named stem.tail through the
// interpreter's variable pool, one request per call. Each operation gives
// the variable pool's return code; callers ignore it (a name the
// interpreter refuses is simply not set). Names and values of any length.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rexx/host_interface.h"

namespace quillet {

// stem, a "." unless the stem already ends in one (an empty stem gets one),
// then the tail.
[[nodiscard]] std::string composeStemName(std::string_view stem, std::string_view tail);

// The names stem.tail of one stem for many tails, composed in one buffer
// (as composeStemName does): no allocation per name once the buffer holds
// the longest.
class StemName {
public:
    explicit StemName(std::string_view stem);
    // The name with this tail; valid until the next call.
    [[nodiscard]] std::string_view with(std::string_view tail);
    [[nodiscard]] std::string_view with(long index);

private:
    std::string name_;
    std::size_t stemLength_;
};

int IniSetStemVar(RexxHost& host, std::string_view stem, std::string_view tail, std::string_view value);
// The tail is the index in decimal.
int IniSetStemVarNum(RexxHost& host, std::string_view stem, long index, std::string_view value);
// The value is the number in decimal.
int IniSetStemVarLong(RexxHost& host, std::string_view stem, long index, long number);

}  // namespace quillet
