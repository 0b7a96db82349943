#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "inifile/text_stream.h"

namespace quillet::fuzz {

namespace {
std::string& failureContext() {
    static std::string text;
    return text;
}
}  // namespace

void setFailureContext(std::string text) { failureContext() = std::move(text); }

std::string escaped(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

void fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n%s", what, failureContext().c_str());
    std::abort();
}

void watch(MemoryFiles& fs) {
    fs.onMisuse = [](const char* what) { fail(what); };
    fs.onSleep = [] { fail("a wait for the writers' lock with no other writer"); };
}

void configureReads(MemoryFiles& fs, unsigned char byte) {
    fs.setReadChunk(byte & 0x0F);
    // 8 to 512 bytes, or 4 KB: as large as the inputs that the fuzzer makes,
    // without the cost of zeroing the normal 128 KB for every stream.
    const unsigned block = (byte >> 4) & 0x07;
    setTextBlockSizeForTest(block == 7 ? std::size_t{4096} : std::size_t{8} << block);
}

}  // namespace quillet::fuzz
