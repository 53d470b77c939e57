// Decompressing a model file: on the reading thread for the probes, ahead on a thread of its own
// for a load. Either way the archive sees the bytes and the failures it saw when the decompressor
// fed it directly; the probe decodes only the start, decoding ahead stays a few chunks ahead, and
// no thread outlives a load.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_streambuf.hpp>
#include <gtest/gtest.h>

#include "gspt/Archives.h"
#include "gspt/DecodedStream.h"
#include "gspt/ModelContainer.h"
#include "gspt/ModelFile.h"
#include "support/Bzip2.h"
#include "support/Describe.h"
#include "support/MemoryFile.h"
#include "support/ModelBuilder.h"

using namespace Orvelin::Gspt::Data;
using namespace Orvelin::Gspt::Data::Testing;
using Orvelin::API::Assets::File;
using Decoding = DecodedStreamBuffer::Decoding;

namespace {

// Bytes in memory that remember how far they were read, by which threads, and that fail to read
// from `failAt` on.
class WatchedFileImpl : public Orvelin::API::Assets::FileImpl
{
public:
    explicit WatchedFileImpl(std::string bytes, unsigned failAt = ~0u) : bytes(std::move(bytes)), failAt(failAt) {}

    void Read(unsigned at, unsigned char* buffer, unsigned length) const override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            readers.insert(std::this_thread::get_id());
        }
        if (std::uint64_t(at) + length > bytes.size() || std::uint64_t(at) + length > failAt)
            throw std::runtime_error("file read failed");
        std::memcpy(buffer, bytes.data() + at, length);
        unsigned end = at + length;
        unsigned seen = readUpTo.load();
        while (end > seen && !readUpTo.compare_exchange_weak(seen, end))
        {
        }
    }
    void Read(unsigned char* buffer, unsigned length) override
    {
        Read(position, buffer, length);
        position += length;
    }
    unsigned GetLength() const override { return unsigned(bytes.size()); }
    void Seek(unsigned at) override { position = at; }
    unsigned GetPosition() const override { return position; }

    unsigned ReadUpTo() const { return readUpTo; }
    std::set<std::thread::id> Readers() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return readers;
    }

private:
    std::string bytes;
    unsigned failAt;
    unsigned position = 0;
    mutable std::atomic<unsigned> readUpTo{0};
    mutable std::mutex mutex;
    mutable std::set<std::thread::id> readers;
};

struct WatchedFile
{
    explicit WatchedFile(std::string bytes, unsigned failAt = ~0u)
        : impl(new WatchedFileImpl(std::move(bytes), failAt)), file(impl)
    {
    }
    WatchedFileImpl* impl; // owned by file
    File file;
};

// What a reader got from a stream: the bytes, then the failure that ended it (empty at the end).
struct Outcome
{
    std::string bytes;
    std::string failure;
};

std::string Describe(const std::exception& e)
{
    return std::string(typeid(e).name()) + ": " + e.what();
}

// A File as an iostreams source, from its start.
struct Source
{
    using char_type = char;
    using category = boost::iostreams::source_tag;
    File* file;
    unsigned position;
    std::streamsize read(char* s, std::streamsize n)
    {
        if (position >= file->GetLength())
            return -1;
        const unsigned count = unsigned(std::min<std::streamsize>(n, file->GetLength() - position));
        file->Read(position, reinterpret_cast<unsigned char*>(s), count);
        position += count;
        return count;
    }
};

// The decompressor read directly, the way the archive used to read it: 64 KiB at a time.
Outcome ReadDirectly(const std::string& compressed, unsigned failAt)
{
    WatchedFile source(compressed, failAt);
    Outcome outcome;
    boost::iostreams::filtering_istreambuf decompressed;
    decompressed.push(boost::iostreams::bzip2_decompressor(), 64 * 1024);
    decompressed.push(Source{&source.file, 0}, 64 * 1024);
    std::vector<char> piece(64 * 1024);
    try
    {
        for (std::streamsize n; (n = decompressed.sgetn(piece.data(), std::streamsize(piece.size()))) > 0;)
            outcome.bytes.append(piece.data(), std::size_t(n));
    }
    catch (const std::exception& e)
    {
        outcome.failure = Describe(e);
    }
    return outcome;
}

// The same stream through a DecodedStreamBuffer, read in pieces of at most an odd size, each
// from what the buffer holds (a read across a failure delivers nothing).
Outcome ReadDecoded(const std::string& compressed, unsigned failAt, Decoding decoding,
                    const std::string& expectedStart = "")
{
    WatchedFile source(compressed, failAt);
    Outcome outcome;
    try
    {
        DecodedStreamBuffer buffer(source.file, expectedStart, decoding);
        char piece[1000];
        while (!std::streambuf::traits_type::eq_int_type(buffer.sgetc(), std::streambuf::traits_type::eof()))
        {
            const std::streamsize n = buffer.sgetn(piece, std::min<std::streamsize>(buffer.in_avail(), sizeof piece));
            outcome.bytes.append(piece, std::size_t(n));
        }
        // A reader that tries again after the end or a failure gets the same answer.
        buffer.sgetc();
    }
    catch (const std::exception& e)
    {
        outcome.failure = Describe(e);
    }
    return outcome;
}

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// Threads of this process now.
std::size_t ThreadCount()
{
    std::size_t count = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* entry = readdir(tasks))
            count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

// Whether the process comes back to `expected` threads. A joined thread leaves /proc a moment
// after the join returns (the kernel wakes the joiner before it unlists the task), so the count
// is polled; the generous bound only tells a thread that stays from one that is slow to go.
bool ThreadCountSettlesAt(std::size_t expected)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadCount() != expected)
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(DecodedStream, SameBytesAndFailuresAsTheDecompressorReadDirectly)
{
    // Two bzip2 blocks of random bytes, the second of 200 kB; damage lands in the second.
    const std::string data = RandomBytes(1'100'000, 1);
    const std::string stream = Compress(data);
    const std::size_t inSecondBlock = stream.size() * 9 / 10;
    std::string changed = stream;
    changed[inSecondBlock] ^= 0x10;
    struct Case
    {
        const char* name;
        std::string bytes;
        unsigned failAt;
    };
    const Case cases[] = {
        {"whole", stream, ~0u},
        {"cut in the first block", stream.substr(0, stream.size() / 10), ~0u},
        {"cut in the second block", stream.substr(0, inSecondBlock), ~0u},
        {"a changed byte in the second block", changed, ~0u},
        {"the file fails to read in the second block", stream, unsigned(inSecondBlock)},
        {"no bzip2 stream", "plain text", ~0u},
        {"empty", "", ~0u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Outcome direct = ReadDirectly(c.bytes, c.failAt);
        for (Decoding decoding : {Decoding::OnReadingThread, Decoding::Ahead})
        {
            const Outcome decoded = ReadDecoded(c.bytes, c.failAt, decoding);
            EXPECT_EQ(decoded.failure, direct.failure);
            EXPECT_EQ(decoded.bytes.size(), direct.bytes.size());
            EXPECT_TRUE(decoded.bytes == direct.bytes);
        }
    }
    EXPECT_TRUE(ReadDirectly(stream, ~0u).bytes == data);
}

// The expected start is checked before any byte reaches the reader; a stream that ends early but
// begins rightly is no signature error.
TEST(DecodedStream, AStreamThatBeginsOtherwiseIsRefusedUnread)
{
    struct Case
    {
        const char* name;
        std::string data;
        bool refused;
    };
    const Case cases[] = {
        {"begins as expected", "signature and more", false},
        {"only the start of the signature", "sign", false},
        {"another beginning", "signal and more", true},
    };
    for (const Case& c : cases)
        for (Decoding decoding : {Decoding::OnReadingThread, Decoding::Ahead})
        {
            SCOPED_TRACE(c.name);
            const Outcome outcome = ReadDecoded(Compress(c.data), ~0u, decoding, "signature");
            if (c.refused)
            {
                EXPECT_EQ(outcome.bytes, "");
                EXPECT_EQ(outcome.failure, Describe(boost::archive::archive_exception(
                                               boost::archive::archive_exception::invalid_signature)));
            }
            else
            {
                EXPECT_EQ(outcome.bytes, c.data);
                EXPECT_EQ(outcome.failure, "");
            }
        }
}

// Decoding on the reading thread reads the file no further than the reader needs; decoding ahead
// runs at most its chunks ahead, and stops and ends its thread when the buffer goes.
TEST(DecodedStream, ReadsTheFileOnlyAsFarAsNeeded)
{
    const std::string stream = Compress(RandomBytes(8'000'000, 2));
    const unsigned block = 1'000'000; // a bzip2 block of 900 kB, compressed, with room to spare
    const unsigned piece = 64 * 1024;
    const std::size_t threads = ThreadCount();

    WatchedFile inline_(stream);
    {
        DecodedStreamBuffer buffer(inline_.file, "", Decoding::OnReadingThread);
        buffer.sgetc();
    }
    EXPECT_LE(inline_.impl->ReadUpTo(), block + piece);
    EXPECT_EQ(inline_.impl->Readers(), std::set<std::thread::id>{std::this_thread::get_id()});

    WatchedFile ahead(stream);
    {
        DecodedStreamBuffer buffer(ahead.file, "", Decoding::Ahead);
        buffer.sgetc();
        EXPECT_EQ(ThreadCount(), threads + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // time to run ahead
    }
    EXPECT_TRUE(ThreadCountSettlesAt(threads));
    const std::size_t decodedAhead = (DecodedStreamBuffer::ChunksAhead + 1) * DecodedStreamBuffer::ChunkBytes;
    EXPECT_LE(ahead.impl->ReadUpTo(), decodedAhead + block + 2 * piece);
    EXPECT_LT(ahead.impl->ReadUpTo(), stream.size());
    const auto readers = ahead.impl->Readers();
    EXPECT_EQ(readers.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(readers.size(), 1u);
}

namespace {

// A large model, saved as each kind: several bzip2 blocks each.
struct LargeModel
{
    LargeModel() : model(MakeModel(true))
    {
        ModelTestAccess::MeshSetOf(*model) = MakeMeshSet(5000, 420);
        for (bool binary : {true, false})
        {
            const std::string path = std::string(ARBOR_TEST_TMP) + "/" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                                     (binary ? ".gsptb" : ".gspt");
            SaveModel(model.get(), std::wstring(path.begin(), path.end()), binary);
            const auto bytes = ReadWholeFile(path);
            files[binary] = std::string(bytes.begin(), bytes.end());
        }
    }
    std::unique_ptr<Model> model;
    std::string files[2]; // text, binary
};

// A load the way it was done with the decompressor feeding the archive directly on the reading
// thread; the failure that ends it, or nothing.
template <class Archive>
std::string LoadDirectly(const std::string& bytes)
{
    std::istringstream compressed(bytes);
    boost::iostreams::filtering_istreambuf decompressed;
    decompressed.push(boost::iostreams::bzip2_decompressor(), 64 * 1024);
    decompressed.push(compressed, 64 * 1024);
    std::istream stream(&decompressed);
    try
    {
        Archive ar(stream);
        std::string magic;
        ar >> magic;
        ModelContainer container;
        try
        {
            ar >> container;
        }
        catch (...)
        {
            ar.DeleteObjectsWithoutOwner();
            throw;
        }
        std::unique_ptr<IModel> model(container.model);
    }
    catch (const std::exception& e)
    {
        return Describe(e);
    }
    return "";
}

} // namespace

// Damaged files that pass the probe fail with the same exception as when the archive read the
// decompressor directly, and the decoding thread is gone when LoadModel returns.
TEST(ModelFileDecoding, DamagedFilesFailAsBeforeAndLeaveNoThread)
{
    const LargeModel large;
    const std::size_t threads = ThreadCount();
    for (bool binary : {true, false})
    {
        const std::string& file = large.files[binary];
        const std::string archive = Decompress(std::vector<unsigned char>(file.begin(), file.end()));
        std::string changed = file;
        changed[file.size() * 6 / 10] ^= 0x10;
        const std::pair<const char*, std::string> cases[] = {
            {"file cut at 3/4", file.substr(0, file.size() * 3 / 4)},
            {"a changed byte at 6/10", changed},
            {"archive cut at 1/2", Compress(archive.substr(0, archive.size() / 2))},
            {"archive cut after the magic", Compress(archive.substr(0, archive.find("GSPT-Model") + 10))},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.first) + (binary ? ", binary" : ", text"));
            const std::string expected = binary ? LoadDirectly<BinaryInputArchive>(c.second)
                                                : LoadDirectly<TextInputArchive>(c.second);
            ASSERT_NE(expected, "");
            auto damaged = MemoryFile(c.second);
            ASSERT_TRUE(binary ? IsBinaryModelFile(*damaged) : IsTextModelFile(*damaged));
            std::string failure;
            try
            {
                LoadModel(*damaged);
            }
            catch (const std::exception& e)
            {
                failure = Describe(e);
            }
            EXPECT_EQ(failure, expected);
            EXPECT_TRUE(ThreadCountSettlesAt(threads));
        }
    }
}

// A load decodes on a thread of its own and gives the model that was saved.
TEST(ModelFileDecoding, ALoadDecodesOnItsOwnThread)
{
    const LargeModel large;
    const std::string description = DescribeModel(*large.model);
    const std::size_t threads = ThreadCount();
    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "text");
        WatchedFile probed(large.files[binary]);
        EXPECT_TRUE(IsModelFile(probed.file));
        EXPECT_EQ(probed.impl->Readers(), std::set<std::thread::id>{std::this_thread::get_id()});

        WatchedFile loaded(large.files[binary]);
        const auto result = LoadModel(loaded.file, binary);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(DescribeModel(*result), description);
        EXPECT_EQ(loaded.impl->Readers().count(std::this_thread::get_id()), 0u);
        EXPECT_EQ(loaded.impl->ReadUpTo(), loaded.file.GetLength());
        EXPECT_TRUE(ThreadCountSettlesAt(threads));
    }
}
