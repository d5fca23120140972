#pragma once

#include <string>

namespace ruxtest {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object dies. Set RUX_KEEP_TEST_DIRS=1 to keep them for a post-mortem.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "ruxtest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name; the file need not exist.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Waits up to timeoutMs for text to appear in the file (a server's log).
bool waitForFileText(const std::string& path, const std::string& text, int timeoutMs);
// Creates or replaces the file; throws std::runtime_error on failure.
void writeFile(const std::string& path, const std::string& content);

}  // namespace ruxtest
