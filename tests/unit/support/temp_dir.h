// A fresh directory for one test, removed with everything in it afterwards,
// and small helpers for whole-file reads and writes (bytes exact).
#pragma once

#include <string>

namespace quillet::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    // path() + "/" + name
    [[nodiscard]] std::string file(const std::string& name) const;

private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);
// The file's bytes; "" when it cannot be read.
[[nodiscard]] std::string readFile(const std::string& path);

}  // namespace quillet::test
