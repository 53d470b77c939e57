/*
 * Tests the asset sources beneath File, mostly through a table that crosses each source kind (a
 * copy in memory, a file on disk) with reads at the current position and at a given one. Each row
 * checks the bytes delivered, the position afterwards, or the exact exception text when a read
 * runs past the data. Further tests pin down behaviour the table cannot reach: failed memory reads
 * and seeks that leave buffer and position as they were, a disk source that stays failed and
 * follows its file's length, the files a disk source refuses, OwnedBytes across Reallocate, and
 * Allocator on an exhausted heap.
 */
#include "assets/File.h"
#include "assets/Source.h"
#include "assets/Sources/FileSystem.h"
#include "assets/Sources/Memory.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// Lets the heap-exhaustion tests ask for impossible sizes under AddressSanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

using namespace Orvelin::API::Assets;
namespace fs = boost::filesystem;

namespace {

const std::string kContent = "0123456789";

// Every scratch file lives under the ARBOR_TEST_TMP folder; callers pick names that differ per
// test so parallel runs do not collide.
fs::path TempPath(const std::string& name)
{
    return fs::path(ARBOR_TEST_TMP) / name;
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // An ASSERT in this void helper returns from WriteFile alone; the calling test records the
    // failure and carries on.
    ASSERT_TRUE(out.good());
}

// How each source kind is made and how it reports reading beyond the data.
struct SourceKind
{
    const char* name;
    std::function<Source*(const std::string& bytes)> make;
    // The exact what() text a read past the data throws for this kind, compared with EXPECT_STREQ.
    const char* readBeyondText;
};

const SourceKind kKinds[] = {
    {"memory",
     [](const std::string& bytes) -> Source* {
         // The length is narrowed to unsigned for the Memory constructor; kContent is only 10
         // bytes.
         return new Sources::Memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<unsigned>(bytes.size()));
     },
     "file size exceeded"},
    {"disk",
     [](const std::string& bytes) -> Source* {
         // One file per test: ctest runs the cases in parallel.
         std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
         // Names of parameterized tests contain '/', which would otherwise put the file in a
         // subfolder that does not exist.
         for (char& ch : name)
             if (ch == '/') ch = '_';
         const fs::path path = TempPath("table-" + name + ".bin");
         WriteFile(path, bytes);
         return new Sources::FileSystem(path);
     },
     "file read failed"},
};

// ReadCurrent reads from the current position and moves it; ReadAt reads at its own position, and
// every ReadAt row expects the current position left where the seek put it.
enum class Op { ReadCurrent, ReadAt };

struct ReadCase
{
    const char* name;
    unsigned seekTo;   // seek before the read
    Op op;
    unsigned position; // for ReadAt
    unsigned length;
    // When true, the read must throw the kind's readBeyondText, and expected and positionAfter go
    // unchecked.
    bool fails;
    std::string expected; // bytes delivered
    unsigned positionAfter;
};

// All rows run on kContent's 10 bytes; "middle advances" seeks to 5 and reads 3, giving "567" and
// position 8. In 32-bit arithmetic 0xFFFFFFFF + 2 wraps to 1, so the last row demands a bound
// check that does not pass through that overflow.
const ReadCase kReads[] = {
    {"zero bytes at start", 0, Op::ReadCurrent, 0, 0, false, "", 0},
    {"zero bytes at end", 10, Op::ReadCurrent, 0, 0, false, "", 10},
    {"zero bytes positioned at end", 3, Op::ReadAt, 10, 0, false, "", 3},
    {"part advances", 0, Op::ReadCurrent, 0, 4, false, "0123", 4},
    {"middle advances", 5, Op::ReadCurrent, 0, 3, false, "567", 8},
    {"up to the end", 0, Op::ReadCurrent, 0, 10, false, kContent, 10},
    {"one byte past the end", 0, Op::ReadCurrent, 0, 11, true, "", 0},
    {"at the end", 10, Op::ReadCurrent, 0, 1, true, "", 10},
    {"positioned before current", 6, Op::ReadAt, 2, 3, false, "234", 6},
    {"positioned after current", 2, Op::ReadAt, 7, 3, false, "789", 2},
    {"positioned to the end", 9, Op::ReadAt, 0, 10, false, kContent, 9},
    {"positioned past the end", 1, Op::ReadAt, 8, 3, true, "", 1},
    {"positioned wrapping 32 bits", 1, Op::ReadAt, 0xFFFFFFFFu, 2, true, "", 1},
};

// gtest prints parameters through these, so failures show the row's name rather than raw bytes.
void PrintTo(const SourceKind& k, std::ostream* os) { *os << k.name; }
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SourceTable : public ::testing::TestWithParam<std::tuple<SourceKind, ReadCase>> {};

TEST_P(SourceTable, ReadSeekLength)
{
    const SourceKind& kind = std::get<0>(GetParam());
    const ReadCase& c = std::get<1>(GetParam());
    // Every kind must report the 10 bytes of kContent as its length.
    File file(new FileImplPlain(kind.make(kContent)));
    ASSERT_EQ(file.GetLength(), 10u);
    file.Seek(c.seekTo);
    ASSERT_EQ(file.GetPosition(), c.seekTo);

    // The '#' fill shows any byte a read should have written but did not.
    std::string buffer(c.length, '#');
    unsigned char* out = reinterpret_cast<unsigned char*>(&buffer[0]);
    try {
        if (c.op == Op::ReadCurrent)
            file.Read(out, c.length);
        else
            file.Read(c.position, out, c.length);
        EXPECT_FALSE(c.fails) << "read succeeded";
        EXPECT_EQ(buffer, c.expected);
        EXPECT_EQ(file.GetPosition(), c.positionAfter);
    } catch (const std::exception& e) {
        // A throw in a row that should succeed ends the test with the exception's text as the
        // message.
        ASSERT_TRUE(c.fails) << e.what();
        EXPECT_STREQ(e.what(), kind.readBeyondText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceTable, ::testing::Combine(::testing::ValuesIn(kKinds), ::testing::ValuesIn(kReads)),
    [](const auto& info) {
        // gtest accepts only letters, digits and '_' in parameter names, so "disk" with "zero
        // bytes at start" becomes "disk_zero_bytes_at_start".
        std::string n = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(MemorySource, FailedReadsAndSeeksChangeNothing)
{
    std::string data = kContent;
    // kKinds[0] is the memory kind.
    File file(new FileImplPlain(kKinds[0].make(data)));
    data[0] = 'X'; // the source holds its own copy

    file.Seek(7);
    unsigned char buffer[4] = {'#', '#', '#', '#'};
    // From position 7, 4 bytes would need 11 of 10; the read must throw and write nothing, keeping
    // "####" and position 7.
    EXPECT_THROW(file.Read(buffer, 4), std::out_of_range);
    EXPECT_EQ(std::string(buffer, buffer + 4), "####");
    EXPECT_EQ(file.GetPosition(), 7u);

    EXPECT_THROW(file.Seek(11), std::out_of_range);
    EXPECT_EQ(file.GetPosition(), 7u);
    // Seeking to 10, the end itself, is allowed; only 11 is out of range.
    file.Seek(10);
    file.Seek(0);
    file.Read(buffer, 1);
    EXPECT_EQ(buffer[0], '0');

    // An empty Memory over a null pointer still allows zero-byte reads in both forms.
    File empty(new FileImplPlain(new Sources::Memory(nullptr, 0)));
    EXPECT_EQ(empty.GetLength(), 0u);
    empty.Read(buffer, 0);
    empty.Read(0, buffer, 0);
    EXPECT_THROW(empty.Read(buffer, 1), std::out_of_range);
}

// Bytes keep what they hold however they grow and shrink: from malloc below kMappedBytes, as mapped
// pages from there, and from one to the other; the bytes each holds are its pattern throughout.
TEST(OwnedBytes, GrowingAndShrinkingKeepsWhatFits)
{
    using Sources::kMappedBytes;
    const struct
    {
        const char* name;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"malloc'd, grown and shrunk", {100, 4000, 65536, 10}},
        {"malloc'd into mapped pages", {1000, kMappedBytes - 1, kMappedBytes, 3 * kMappedBytes + 5}},
        {"mapped, doubled", {kMappedBytes, 2 * kMappedBytes, 4 * kMappedBytes, 8 * kMappedBytes, 64 * kMappedBytes}},
        {"mapped, shrunk below a page and grown", {5 * kMappedBytes + 7, 100, 1, 3 * kMappedBytes}},
        {"empty", {0, 0, kMappedBytes + 1}},
    };
    for (const auto& c : cases) {
        Sources::OwnedBytes bytes;
        std::size_t kept = 0; // bytes of the pattern written so far
        for (const std::size_t size : c.sizes) {
            Sources::Reallocate(bytes, size);
            // Even at size 0 Reallocate must leave a non-null buffer, as the "empty" case checks
            // twice.
            ASSERT_TRUE(bytes) << c.name;
            // Only the first min(kept, size) bytes survive a resize, and every 4093rd of them is
            // checked; shrinking 65536 to 10 checks byte 0 alone.
            for (std::size_t i = 0; i < std::min(kept, size); i += 4093)
                ASSERT_EQ(bytes[i], static_cast<unsigned char>(i % 251)) << c.name << " at " << i << " of " << size;
            for (std::size_t i = 0; i < size; ++i)
                bytes[i] = static_cast<unsigned char>(i % 251);
            kept = size;
        }
        // Shared, the bytes are let go as they were taken (mapped pages unmapped, malloc'd freed).
        const Sources::SharedBytes shared = Sources::Share(std::move(bytes));
        // kept is the last size; kept == 0 skips indexing at kept - 1, which would fall before the
        // buffer.
        EXPECT_EQ(kept == 0 || shared.get()[kept - 1] == static_cast<unsigned char>((kept - 1) % 251), true) << c.name;
    }
}

TEST(DiskSource, FailureIsStickyAndLengthFollowsTheFile)
{
    const fs::path path = TempPath("sticky.bin");
    WriteFile(path, kContent);
    Sources::FileSystem source(path);
    unsigned char buffer[16];
    // Reading 11 of 10 bytes fails, and from then on even a valid Seek(0) and a positioned read
    // throw.
    EXPECT_THROW(source.Read(buffer, 11), std::runtime_error);
    try {
        source.Seek(0);
        FAIL() << "seek after a failed read succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "file seek failed");
    }
    EXPECT_THROW(source.Read(0, buffer, 1), std::runtime_error);

    Sources::FileSystem growing(path);
    EXPECT_EQ(growing.GetLength(), 10u);
    {
        std::ofstream out(path.string(), std::ios::binary | std::ios::app);
        out << "abcde";
    }
    // GetLength asks the file again rather than keeping the size seen at opening: 10, then 15
    // after five bytes are appended, so bytes 12 to 14 are "cde".
    EXPECT_EQ(growing.GetLength(), 15u);
    growing.Seek(12);
    growing.Read(buffer, 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "cde");
}

TEST(DiskSource, OnlyRegularFilesUnder4GiBOpen)
{
    struct Case { const char* name; fs::path path; std::string text; };
    const fs::path big = TempPath("big.bin");
    {
        std::ofstream create(big.string(), std::ios::binary | std::ios::trunc);
    }
    // 2^32 bytes is the smallest size refused, one past the largest length that fits 32 bits.
    fs::resize_file(big, std::uintmax_t(1) << 32); // sparse: costs no disk space
    const Case cases[] = {
        {"missing", TempPath("no-such-file"), "Cannot open file " + TempPath("no-such-file").string()},
        {"directory", fs::path(ARBOR_TEST_TMP), "Cannot open file " + std::string(ARBOR_TEST_TMP)},
        {"4 GiB", big, "Cannot open file " + big.string() + " (4 GiB or more)"},
    };
    for (const Case& c : cases) {
        try {
            Sources::FileSystem source(c.path);
            ADD_FAILURE() << c.name << " opened";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.text) << c.name;
        }
    }

    // A file that grows to 4 GiB while open is refused too, not reported truncated.
    const fs::path growing = TempPath("grows.bin");
    WriteFile(growing, kContent);
    Sources::FileSystem source(growing);
    fs::resize_file(growing, std::uintmax_t(1) << 32);
    // Opening at 10 bytes succeeded; the refusal comes only when the length is asked for again.
    EXPECT_THROW(source.GetLength(), std::runtime_error);
    fs::remove(big);
    fs::remove(growing);
}

std::size_t OpenDescriptors()
{
    // Counts the entries of Linux's /proc/self/fd; the iterator holds a descriptor of its own
    // during both counts, so differences between counts stay exact.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

TEST(DiskSource, DeletingTheFileClosesIt)
{
    const fs::path path = TempPath("close.bin");
    WriteFile(path, kContent);
    const std::size_t before = OpenDescriptors();
    File* file = new File(new FileImplPlain(new Sources::FileSystem(path)));
    EXPECT_EQ(OpenDescriptors(), before + 1);
    delete file;
    EXPECT_EQ(OpenDescriptors(), before);
}

// Counts across the process, so the check for 3 below holds only for a single run of the test.
int handlerCalls = 0;
struct HandlerGaveUp {};
void CountingHandler()
{
    // Gives up on the third call by throwing, which ends the allocation loop with that exception.
    if (++handlerCalls == 3)
        throw HandlerGaveUp();
}

TEST(Allocator, ExhaustedHeap)
{
    const std::size_t impossible = SIZE_MAX / 2;
    // SIZE_MAX / 2 bytes can never be had, so the nothrow forms must return nullptr.
    EXPECT_EQ(Allocator::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(Allocator::operator new[](impossible, std::nothrow), nullptr);

    // Without a handler the throwing form must raise bad_alloc; the old handler is kept so it can
    // be restored for later tests.
    std::new_handler old = std::set_new_handler(nullptr);
    EXPECT_THROW(Allocator::operator new(impossible), std::bad_alloc);
    // An installed handler is called until the allocation succeeds or the handler gives up.
    std::set_new_handler(CountingHandler);
    EXPECT_THROW(Allocator::operator new(impossible), HandlerGaveUp);
    EXPECT_EQ(handlerCalls, 3);
    std::set_new_handler(old);

    // File goes through Allocator: new and delete pair up on the library's heap.
    File* file = new File(new FileImplPlain(new Sources::Memory(nullptr, 0)));
    delete file;
}

} // namespace
