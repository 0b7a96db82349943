/*
 * Makes a uniquely named directory under the system's temporary directory, removes it on
 * destruction, and reads and writes whole files in binary mode.
 */
#include "unit/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillet::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillet-unit-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // Taking an error code keeps remove_all from throwing file system errors out of the
    // destructor.
    std::error_code ignored;
    // Read-only files inside do not stop the removal: the directory is ours.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out a write error that the stream's destructor would swallow.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quillet::test
