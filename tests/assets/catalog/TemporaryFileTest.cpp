/*
 * Tests CreateTemporaryFile, which copies a FileImpl source into a new file in the folder named by
 * TMPDIR. MemoryImpl serves bytes from memory, records the length of every read and can be made to
 * fail after a given number of reads. The fixture points TMPDIR at an empty per-test folder and
 * restores it afterwards. The cases cover chunked copying, restoring the source position, file
 * mode 0600, removal on destruction, empty and failing sources, and a missing folder.
 */
#include "assets/TemporaryFileImpl.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Orvelin::API::Assets;
namespace fs = std::filesystem;

namespace {

// In-memory source that records the chunk sizes asked of its position-keeping read.
class MemoryImpl : public FileImpl
{
public:
    explicit MemoryImpl(std::vector<unsigned char> bytes) : bytes(std::move(bytes)) {}
    void Read(unsigned at, unsigned char* buffer, unsigned length) const override
    {
        // failAfter counts successful reads: with 1, the first chunk is served and the second
        // throws.
        if (failAfter >= 0 && static_cast<int>(chunks.size()) >= failAfter)
            throw std::runtime_error("file read failed");
        // Widening to size_t keeps at + length from wrapping in 32-bit unsigned arithmetic.
        if (static_cast<size_t>(at) + length > bytes.size())
            throw std::runtime_error("file read failed");
        std::copy(bytes.begin() + at, bytes.begin() + at + length, buffer);
        // Only successful reads are recorded, so chunks lists exactly what was handed out.
        chunks.push_back(length);
    }
    void Read(unsigned char* buffer, unsigned length) override
    {
        Read(position, buffer, length);
        position += length;
    }
    unsigned GetLength() const override { return static_cast<unsigned>(bytes.size()); }
    void Seek(unsigned to) override { position = to; }
    unsigned GetPosition() const override { return position; }

    std::vector<unsigned char> bytes;
    unsigned position = 0;
    int failAfter = -1;
    mutable std::vector<unsigned> chunks;
};

std::vector<unsigned char> Pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::vector<unsigned char> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets an empty temporary folder of its own through TMPDIR.
class TemporaryFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(ARBOR_TEST_TMP) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears anything left by an earlier run of a test with the same name.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const char* old = std::getenv("TMPDIR");
        oldTmp = old ? old : "";
        hadTmp = old != nullptr;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    void TearDown() override
    {
        if (hadTmp)
            ::setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    size_t FilesInFolder() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator())); }

    fs::path folder;
    std::string oldTmp;
    bool hadTmp = false;
};

fs::path PathOf(const TemporaryFile& file)
{
    const std::wstring wide = file.GetFilename();
    return fs::path(std::string(wide.begin(), wide.end()));  // the test folder's path is ASCII
}

} // namespace

TEST_F(TemporaryFileTest, CopiesInChunksKeepsThePositionAndIsPrivate)
{
    MemoryImpl source(Pattern(65537));
    source.Seek(123);
    std::unique_ptr<TemporaryFile> file(CreateTemporaryFile(source));
    const fs::path path = PathOf(*file);

    EXPECT_EQ(path.parent_path(), folder);
    // 65537 bytes copy as one 65536-byte chunk plus 1, read from offset 0 even though the source
    // was left at 123.
    EXPECT_EQ(source.chunks, (std::vector<unsigned>{ 65536, 1 }));
    EXPECT_EQ(source.GetPosition(), 123u);
    EXPECT_EQ(ReadAll(path), source.bytes);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    file.reset();
    // Destroying the handle deletes the file.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(TemporaryFileTest, EmptySourceGivesAnEmptyFile)
{
    MemoryImpl source({});
    std::unique_ptr<TemporaryFile> file(CreateTemporaryFile(source));
    // An empty source is never read.
    EXPECT_TRUE(source.chunks.empty());
    EXPECT_EQ(fs::file_size(PathOf(*file)), 0u);
}

TEST_F(TemporaryFileTest, FileRemovedByOthersIsNoErrorOnDestruction)
{
    MemoryImpl source(Pattern(10));
    std::unique_ptr<TemporaryFile> file(CreateTemporaryFile(source));
    fs::remove(PathOf(*file));
    EXPECT_NO_THROW(file.reset());
}

TEST_F(TemporaryFileTest, FailedCopyLeavesNoFileBehind)
{
    MemoryImpl source(Pattern(3 * 65536));
    // With 3 × 65536 bytes, the copy fails on its second chunk, after one chunk has already been
    // written.
    source.failAfter = 1;
    try {
        std::unique_ptr<TemporaryFile> file(CreateTemporaryFile(source));
        FAIL() << "the failing read must reach the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "file read failed");
    }
    // The partly written file must be removed before the exception reaches the caller.
    EXPECT_EQ(FilesInFolder(), 0u);
}

TEST_F(TemporaryFileTest, UnusableTemporaryFolderThrows)
{
    ::setenv("TMPDIR", (folder / "missing").c_str(), 1);
    MemoryImpl source(Pattern(10));
    try {
        CreateTemporaryFile(source);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cannot generate temporary filename");
    }
}

TEST_F(TemporaryFileTest, NullImplHandleHasAnEmptyName)
{
    TemporaryFile file(nullptr);
    EXPECT_STREQ(file.GetFilename(), L"");
}
