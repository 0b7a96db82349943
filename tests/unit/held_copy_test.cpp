// The copy of a file that a transaction holds in memory: the file's
// bytes as they were when it was made, whatever another program then does
// to the file in place, and writable in place itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "inifile/file_services.h"
#include "unit/support/temp_dir.h"

namespace quillet {
namespace {

using test::TempDir;

// A small copy, and big ones in huge pages (at the size where they begin,
// and past a whole huge page).
class HeldCopySizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HeldCopySizes, KeepsTheFileAsItWasAndTakesWritesInPlace) {
    TempDir dir;
    const std::string path = dir.file("app.ini");
    const std::string bytes = "; top\r\n[A]\r\nk = v\r\n" + std::string(GetParam(), 'x') + "\r\n[B]\r\n";
    test::writeFile(path, bytes);
    FileServices& fs = posixFileServices();
    int fd = -1;
    ASSERT_EQ(fs.openRead(path, fd), OpenStatus::Ok);
    std::unique_ptr<HeldCopy> copy;
    ASSERT_TRUE(fs.holdCopy(fd, copy));
    // The descriptor still reads from the first byte.
    char first[6] = {};
    EXPECT_EQ(fs.read(fd, first, 5), 5);
    EXPECT_STREQ(first, "; top");
    EXPECT_TRUE(fs.close(fd));

    ASSERT_EQ(std::string(copy->data(), copy->size()), bytes);
    // Another program empties the file in place: the copy keeps every byte
    // (and reading them all does not fault).
    const int other = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::write(other, "[C]\n", 4), 4);
    ASSERT_EQ(::close(other), 0);
    EXPECT_EQ(std::string(copy->data(), copy->size()), bytes);

    copy->data()[8] = 'Z';
    EXPECT_EQ(std::string(copy->data(), 12), "; top\r\n[Z]\r\n");
    EXPECT_EQ(test::readFile(path), "[C]\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, HeldCopySizes,
                         ::testing::Values(std::size_t{20000}, std::size_t{512 * 1024},
                                           std::size_t{(2 << 20) + 3}));

TEST(HeldCopy, AnEmptyFileGivesNone) {
    TempDir dir;
    const std::string path = dir.file("empty.ini");
    test::writeFile(path, "");
    FileServices& fs = posixFileServices();
    int fd = -1;
    ASSERT_EQ(fs.openRead(path, fd), OpenStatus::Ok);
    std::unique_ptr<HeldCopy> copy;
    EXPECT_FALSE(fs.holdCopy(fd, copy));
    EXPECT_EQ(copy, nullptr);
    EXPECT_TRUE(fs.close(fd));
}

}  // namespace
}  // namespace quillet
