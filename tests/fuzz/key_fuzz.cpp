// Fuzz target: a by-name read, set or delete of one key, done twice on the
// same file: by loading the section (IniOpenSection, or IniCreateSection for
// a set of a missing section; IniGetValue or IniSetKey; IniSaveSection) and
// by streaming (IniReadKey, IniWriteKey).
//
// Input: byte 0: its low 7 bits set the sizes of reads and blocks
// (configureReads), its high bit says that the file does not exist. Then
// three tokens, each ended by a NUL byte: the section name, the key name,
// and the operation: 's' followed by the value sets, 'd' deletes, anything
// else reads. The file's bytes follow.
//
// The streaming way passes over lines by the scan the file's length picks
// (length modulo 3: the widest the processor has, AVX2 at most, or the one
// any processor has), so that each is held to the loading way.
//
// Properties: both ways give the same answer, the same failure, the same
// section status, and the same files afterwards, byte for byte (no
// temporary file left, nothing made where nothing was written); both leave
// no descriptor open and no lock held.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "inifile/key_access.h"
#include "inifile/text_stream.h"

using namespace quillet;
using namespace quillet::fuzz;
using quillet::test::FsOp;

namespace {

const std::string kPath = "/mem/app.ini";

struct Outcome {
    int result = 0;
    SeekStatus found = SeekStatus::Missing;
    int openError = 0;
    FileFailure failure = FileFailure::None;
    std::string value;
    std::vector<std::string> names;
    std::string bytes;
    int creates = 0;
    bool operator==(const Outcome& o) const {
        return result == o.result && found == o.found && openError == o.openError && failure == o.failure &&
               value == o.value && names == o.names && bytes == o.bytes && creates == o.creates;
    }
};

enum class Op { Read, Set, Delete };

Outcome run(bool streaming, bool fileExists, const std::string& file, unsigned char reads, const std::string& section,
            const std::string& key, Op op, const std::string& value) {
    MemoryFiles fs;
    watch(fs);
    configureReads(fs, reads);
    setLineScanForTest(streaming ? static_cast<LineScanForTest>(file.size() % 3) : LineScanForTest::Widest);
    if (fileExists) {
        fs.put(kPath, file);
    }
    ScopedFileServices use(fs);
    Outcome out;
    if (op == Op::Read) {
        if (streaming) {
            out.result = IniReadKey(kPath, section, key, out.value, &out.found, &out.openError);
        } else {
            SectionStore store;
            const int handle = IniOpenSection(store, kPath, section, &out.found, &out.openError);
            if (handle > 0) {
                out.result = store.IniGetValue(static_cast<std::int16_t>(handle), key, out.value) == 0 ? 1 : 0;
                store.IniCloseSection(static_cast<std::int16_t>(handle));
            }
        }
    } else {
        const std::optional<std::string_view> change =
            op == Op::Set ? std::optional<std::string_view>(value) : std::nullopt;
        FileError why;
        WriteLock lock = WriteLock::acquire(kPath, &why);
        check(lock.held(), "the writers' lock could not be taken");
        if (streaming) {
            out.result = IniWriteKey(kPath, section, key, change, &lock, &out.found, &out.openError, &why);
        } else {
            SectionStore store;
            int handle = IniOpenSection(store, kPath, section, &out.found, &out.openError);
            if (handle == 0 && out.found == SeekStatus::Missing && change) {
                handle = IniCreateSection(store, kPath, section);
            }
            if (handle > 0) {
                const auto h = static_cast<std::int16_t>(handle);
                check(store.IniSetKey(h, key, change) == 0, "IniSetKey failed");
                out.result = IniSaveSection(store, h, &lock, &why);
                store.IniCloseSection(h);
            }
        }
        lock.release();
        out.failure = why.failure;
    }
    out.names = fs.names();
    out.bytes = fs.contents(kPath);
    out.creates = fs.calls(FsOp::CreateExclusive);
    check(idle(fs), "a descriptor left open or a lock held");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const unsigned char reads = static_cast<unsigned char>(bytes[0]) & 0x7F;
    const bool fileExists = (static_cast<unsigned char>(bytes[0]) & 0x80) == 0;
    bytes.remove_prefix(1);
    auto token = [&bytes]() {
        const std::size_t nul = bytes.find('\0');
        std::string t(bytes.substr(0, nul));
        bytes.remove_prefix(nul == std::string_view::npos ? bytes.size() : nul + 1);
        return t;
    };
    const std::string section = token();
    const std::string key = token();
    const std::string operation = token();
    const std::string file(bytes);
    const Op op = operation.empty() ? Op::Read : operation[0] == 's' ? Op::Set : operation[0] == 'd' ? Op::Delete : Op::Read;
    const std::string value = op == Op::Set ? operation.substr(1) : std::string();

    setFailureContext("section: " + escaped(section) + "\nkey: " + escaped(key) + "\noperation: " +
                      escaped(operation) + "\nfile: " + (fileExists ? escaped(file) : "(none)") + "\n");
    const Outcome loading = run(false, fileExists, file, reads, section, key, op, value);
    const Outcome streaming = run(true, fileExists, file, reads, section, key, op, value);
    if (!(loading == streaming)) {
        setFailureContext("section: " + escaped(section) + "\nkey: " + escaped(key) + "\noperation: " +
                          escaped(operation) + "\nfile: " + (fileExists ? escaped(file) : "(none)") +
                          "\nloading: " + std::to_string(loading.result) + " " + escaped(loading.bytes) +
                          " value " + escaped(loading.value) + "\nstreaming: " + std::to_string(streaming.result) +
                          " " + escaped(streaming.bytes) + " value " + escaped(streaming.value) + "\n");
        fail("the streaming call differs from the loading one");
    }
    return 0;
}
