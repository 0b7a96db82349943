#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "inifile/ini_file.h"
#include "unit/support/memory_files.h"

namespace quillet {
namespace {

using namespace std::string_literals;
using test::MemoryFiles;

TEST(SectionList, Scan) {
    const std::string longName(1000, 'n');
    const std::string tooLong(3000, 'n');
    struct Row {
        const char* title;
        std::optional<std::string> bytes;  // nullopt: no such file
        std::uint16_t size;
        int count;
        std::string list;  // the buffer's bytes up to and including the final NUL
    };
    const Row rows[] = {
        {"repeated names listed each time", "[A]\n[B]\n[A]\n", 2048, 3, "A\0B\0A\0\0"s},
        {"no header", "k=v\n ; [x]\n [y]\n", 2048, 0, "\0"s},
        {"missing file", std::nullopt, 2048, 0, "\0"s},
        {"lines before the first header never count", "k=v\n[A]\n", 2048, 1, "A\0\0"s},
        {"empty name is listed and counted", "[A]\n[]\n[B]\n", 2048, 3, "A\0\0B\0\0"s},
        {"no ']' with LF keeps the LF", "[Colours\n[X]\n", 2048, 2, "Colours\n\0X\0\0"s},
        {"no ']' on the last line without LF", "[X]\n[Colours", 2048, 2, "X\0Colours\0\0"s},
        {"text after ']' ignored", "[A] ; note\n", 2048, 1, "A\0\0"s},
        {"CR LF header", "[A]\r\n[B]\r\n", 2048, 2, "A\0B\0\0"s},
        {"names kept as written", "[ Mixed Case ]\n", 2048, 1, " Mixed Case \0\0"s},
        {"8 bytes hold abc and de exactly", "[abc]\n[de]\n", 8, 2, "abc\0de\0\0"s},
        {"7 bytes do not hold de", "[abc]\n[de]\n", 7, -2, "abc\0\0"s},
        {"nothing fits", "[abc]\n", 4, -2, "\0"s},
        {"one byte: the empty list", "", 1, 0, "\0"s},
        {"header after Ctrl-Z", "[A]\n\x1A[B]\n", 2048, 1, "A\0\0"s},
        {"a long header is listed whole", "[" + longName + "]\n[B]\n", 2048, 2, longName + "\0B\0\0"s},
        {"a header too long for the list", "[A]\n[" + tooLong + "]\n[B]\n", 2048, -2, "A\0\0"s},
        {"byte-order mark before the first header", "\xEF\xBB\xBF[A]\n[B]\n", 2048, 2, "A\0B\0\0"s},
    };
    for (const Row& row : rows) {
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(row.title) + ", reads of " + std::to_string(chunk));
            MemoryFiles files;
            ScopedFileServices installed(files);
            if (row.bytes) {
                files.put("app.ini", *row.bytes);
            }
            files.setReadChunk(chunk);
            // The list may take the whole buffer and nothing beyond it.
            std::vector<char> buffer(row.size + 16u, '\x7F');
            EXPECT_EQ(IniListSections("app.ini", buffer.data(), row.size), row.count);
            EXPECT_EQ(std::string(buffer.data(), row.list.size()), row.list);
            for (std::size_t i = row.size; i < buffer.size(); ++i) {
                ASSERT_EQ(buffer[i], '\x7F') << "written past the buffer at " << i;
            }
            EXPECT_EQ(files.openDescriptors(), 0);
        }
    }
}

}  // namespace
}  // namespace quillet
