#include "winapi/WWLibException.h"
#include "winapi/WWLibFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

class FileHolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/wwlib-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        for (const std::string& f : files_)
            unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string Write(const std::string& name, const std::string& contents)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        files_.push_back(path);
        return path;
    }

    std::string dir_;
    std::vector<std::string> files_;
};

bool IsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// A result holder whose kind and text the test chooses.
class Outcome : public WWLib::CBase
{
public:
    Outcome(const char16_t* kind, const char16_t* text, int code) : kind_(kind), text_(text)
    {
        SetResult(u"Call()", code);
    }
    bool Succeeded() const override { return GetErrorCode() == 0; }
    ucs2string GetErrorKind() const override { return kind_; }
    ucs2string GetErrorText() const override { return text_; }

private:
    ucs2string kind_;
    ucs2string text_;
};

}  // namespace

TEST_F(FileHolders, MissingFileMessage)
{
    const std::string path = dir_ + "/missing.key";
    try {
        WWLib::CFileOpen file(path.c_str(), O_RDONLY);
        FAIL() << "opened a missing file";
    } catch (const WWLib::FileException& e) {
        EXPECT_STREQ(e.what(), "open() failed: Linux error: 2: No such file or directory");
        EXPECT_EQ(e.GetOperation(), u"open()");
        EXPECT_EQ(e.GetErrorCode(), ENOENT);
        EXPECT_EQ(e.GetErrorText(), u"No such file or directory");
    }
}

TEST_F(FileHolders, ReadsAWholeFileAndClosesItOnceTheLastHolderIsGone)
{
    const std::string contents = "-----BEGIN DSA PRIVATE KEY-----\n" + std::string(5000, 'k');
    const std::string path = Write("id_dsa", contents);

    int fd = -1;
    std::optional<WWLib::CFileRead> read;
    {
        WWLib::CFileOpen file(path.c_str(), O_RDONLY);
        fd = file.GetHandle();
        EXPECT_TRUE(file.Succeeded());
        EXPECT_EQ(file.GetMessage(), u"open() succeeded.");

        std::uint64_t size = 0;
        WWLib::CFileGetSize sized(file, size);
        ASSERT_EQ(size, contents.size());

        std::string buffer(size + 10, '\0');
        std::size_t count = buffer.size();
        read.emplace(file, &buffer[0], count, 0);
        EXPECT_EQ(count, contents.size()) << "short only at the end of the file";
        EXPECT_EQ(buffer.substr(0, count), contents);
        EXPECT_EQ(read->GetHandle(), fd) << "holders share the descriptor";
    }
    EXPECT_TRUE(IsOpen(fd)) << "the read holder still shares it";
    read.reset();
    EXPECT_FALSE(IsOpen(fd));
}

TEST_F(FileHolders, ReadFailureNamesTheCall)
{
    WWLib::CFileOpen dir(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    char buffer[4];
    std::size_t count = sizeof buffer;
    try {
        WWLib::CFileRead read(dir, buffer, count);
        FAIL() << "read a directory";
    } catch (const WWLib::FileException& e) {
        EXPECT_STREQ(e.what(), "pread() failed: Linux error: 21: Is a directory");
    }
}

TEST(WWLibResult, FailureMessageComposition)
{
    const struct {
        const char16_t* kind;
        const char16_t* text;
        const char16_t* message;
    } cases[] = {
        {u"Linux", u"Permission denied", u"Call() failed: Linux error: 13: Permission denied"},
        {u"", u"Permission denied", u"Call() failed: error code: 13: Permission denied"},
        {u"Linux", u"", u"Call() failed: Linux error: 13."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Outcome(c.kind, c.text, 13).GetMessage(), c.message);
    EXPECT_EQ(Outcome(u"", u"", 0).GetMessage(), u"Call() succeeded.");
}
