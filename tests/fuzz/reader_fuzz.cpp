// Fuzz target: loading a section from arbitrary bytes.
//
// Input: byte 0 sets the sizes of reads and blocks (configureReads), then the
// section name up to the first NUL byte, then the file's bytes.
//
// Loading never crashes, and the keys loaded are exactly the key lines of
// the first header line that names the section, as the plain reading of
// text_oracle.h finds them: same names, same values, same order, an empty
// value stored as no value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "inifile/ini_file.h"
#include "fuzz_support.h"
#include "text_oracle.h"

using namespace quillet;
using namespace quillet::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::string_view input(reinterpret_cast<const char*>(data), size);
    MemoryFiles fs;
    watch(fs);
    configureReads(fs, static_cast<unsigned char>(input[0]));
    input.remove_prefix(1);
    std::size_t nul = input.find('\0');
    std::string section(input.substr(0, nul));
    std::string file = nul == std::string_view::npos ? std::string() : std::string(input.substr(nul + 1));

    const std::string path = "/mem/app.ini";
    fs.put(path, file);
    ScopedFileServices use(fs);

    const std::vector<oracle::Line> lines = oracle::linesOf(file);
    const std::size_t header = oracle::findSection(lines, section);
    const bool present = header < lines.size();

    SectionStore store;
    const int handle = IniOpenSection(store, path, section);
    check(idle(fs), "the load left a descriptor open");
    if (!present) {
        check(handle == 0, "a section loaded that the file does not have");
        check(store.firstSection() == nullptr, "a section left open after a failed load");
    } else {
        check(handle > 0, "a section of the file not found");
        const oracle::Keys expected = oracle::sectionKeys(lines, header);
        IniSection* s = store.IniFindSection(static_cast<std::int16_t>(handle));
        check(s != nullptr, "the handle names no open section");
        check(s->sectionName == section && s->fileName == path, "the section's names differ");
        std::size_t i = 0;
        for (IniKey* k = s->keys; k != nullptr; k = k->next, ++i) {
            check(k->tag == INI_KEY_TAG, "a loaded key without its tag");
            check(i < expected.size(), "more keys loaded than the section has key lines");
            check(k->name() == expected[i].first, "a key name differs");
            check(k->value() == expected[i].second, "a value differs");
            check(k->hasValue() == !expected[i].second.empty(),
                  "an empty value not stored as no value");
        }
        check(i == expected.size(), "fewer keys loaded than the section has key lines");
        store.IniCloseSection(static_cast<std::int16_t>(handle));
    }

    // Creating the section answers 0 exactly when the file has it.
    const int created = IniCreateSection(store, path, section);
    check(idle(fs), "the create left a descriptor open");
    check(present ? created == 0 : created > 0, "the create disagrees with the load");
    check(fs.contents(path) == file, "reading changed the file");
    return 0;
}
