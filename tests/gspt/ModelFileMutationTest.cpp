// Damaged model files: valid archives of each model kind and archive kind with one stored value
// changed, or cut short, must load or throw, never crash, and leave nothing allocated. Ids that
// point the archive code at the wrong class or object are the cases that used to crash; a seeded
// sweep of other changes follows. This program counts the live allocations of operator new, so a
// leak fails these tests in every build, not only under the sanitizers' leak check.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <gtest/gtest.h>

#include "gspt/ModelFile.h"
#include "support/Bzip2.h"
#include "support/MemoryFile.h"
#include "support/ModelBuilder.h"

namespace {
std::atomic<long> liveAllocations{0};
}

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    ++liveAllocations;
    return p;
}

void operator delete(void* p) noexcept
{
    if (!p)
        return;
    --liveAllocations;
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    ::operator delete(p);
}

using namespace Orvelin::Gspt::Data;
using namespace Orvelin::Gspt::Data::Testing;
using Bytes = std::vector<unsigned char>;

namespace {

// CTest runs the cases of this file in parallel processes: each case writes files of its own.
std::string SavedFile(IModel* model, bool binary)
{
    const std::string path = std::string(ARBOR_TEST_TMP) + "/" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             (binary ? ".gsptb" : ".gspt");
    SaveModel(model, std::wstring(path.begin(), path.end()), binary);
    const Bytes bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

struct Archive
{
    std::string name;
    bool binary;
    std::string payload; // decompressed
};

// Each model kind saved as each archive kind, decompressed.
std::vector<Archive> ValidArchives()
{
    std::vector<std::pair<std::string, std::unique_ptr<IModel>>> models;
    models.emplace_back("tree", MakeModel(true));
    models.emplace_back("billboard", MakeModelTxfc());
    models.emplace_back("point", MakeModelSpt(true));
    std::vector<Archive> archives;
    for (auto& m : models)
        for (bool binary : {true, false})
        {
            const std::string file = SavedFile(m.second.get(), binary);
            archives.push_back({m.first + (binary ? " binary" : " text"), binary,
                                Decompress(Bytes(file.begin(), file.end()))});
        }
    return archives;
}

// Start and length of each space-separated token of a text archive.
std::vector<std::pair<std::size_t, std::size_t>> Tokens(const std::string& text)
{
    std::vector<std::pair<std::size_t, std::size_t>> tokens;
    std::size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n'))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\n')
            ++i;
        if (i > start)
            tokens.emplace_back(start, i - start);
    }
    return tokens;
}

// The archive with its index-th token (text) or the bytes at offset index (binary: a 16-bit
// value, the width of class ids) replaced by value.
std::string Mutated(const Archive& archive, std::size_t index, long value)
{
    std::string payload = archive.payload;
    if (!archive.binary)
    {
        const auto tokens = Tokens(payload);
        const auto& token = tokens.at(index % tokens.size());
        payload.replace(token.first, token.second, std::to_string(value));
    }
    else
    {
        const std::int16_t v = std::int16_t(value);
        std::memcpy(&payload[index % (payload.size() - 1)], &v, sizeof(v));
    }
    return payload;
}

// What a load left allocated when it returned or threw (the model it gave is gone by then).
long LeftAllocated(const std::string& fileBytes)
{
    auto file = MemoryFile(fileBytes);
    const long before = liveAllocations;
    try
    {
        LoadModel(*file);
    }
    catch (const std::exception&)
    {
    }
    return liveAllocations - before;
}

// The archive library builds some tables of its own once per process, on first use.
void WarmUp(const std::vector<Archive>& archives)
{
    for (const Archive& a : archives)
        for (std::size_t cut : {a.payload.size(), a.payload.size() / 2})
            LeftAllocated(Compress(a.payload.substr(0, cut)));
}

// Loads must give a model, nothing, or an exception, and leave nothing allocated; a crash ends
// the test program.
void ExpectLoadsOrThrowsAndLeavesNothing(const std::string& payload)
{
    EXPECT_EQ(LeftAllocated(Compress(payload)), 0);
}

std::size_t MagicEnd(const Archive& archive)
{
    const std::size_t at = archive.payload.find("Greenwarden-GSPT-Model");
    return archive.binary ? at + 22 : Tokens(archive.payload.substr(0, at + 22)).size();
}

} // namespace

// Values that, written where a class or object id is stored, name a class only ever stored as
// a plain object, a class id past the known ones, a negative one or an earlier object of
// another class, and a stored bool that is neither 0 nor 1. Each of these made the archive code
// dereference null or stray memory, or read an invalid bool, before the input archives checked
// them. The last names a node still being read as a child of its own (a cycle of owners that
// nothing could free). Binary offsets are bytes of the decompressed archive, text ones are token numbers.
TEST(ModelFileMutation, HostileIds)
{
    struct Case
    {
        const char* archive;
        std::size_t index; // token (text) or byte offset (binary)
        long value;
    };
    const Case cases[] = {
        {"tree binary", 5032, -1},   {"tree binary", 2100, 2},      {"tree binary", 2034, 10},
        {"tree binary", 2097, 20},   {"tree binary", 2331, 3},      {"tree binary", 4020, 3},
        {"tree binary", 2837, 8},    {"tree text", 451, 4096},      {"billboard binary", 3277, 1},
        {"billboard binary", 1442, 0}, {"billboard binary", 2645, 9}, {"billboard binary", 1861, 20},
        {"point text", 484, 3},
    };
    const std::vector<Archive> archives = ValidArchives();
    WarmUp(archives);
    for (const Case& c : cases)
        for (const Archive& a : archives)
            if (a.name == c.archive)
            {
                SCOPED_TRACE(a.name + " at " + std::to_string(c.index) + " = " + std::to_string(c.value));
                const std::string file = Compress(Mutated(a, c.index, c.value));
                EXPECT_THROW(LoadModel(*MemoryFile(file)), std::exception);
                EXPECT_EQ(LeftAllocated(file), 0);
            }
}

// A seeded sweep: one value changed at a random place after the magic, to small ids, their
// neighbours and large counts. GSPT_MUTANTS sets the number per archive; GSPT_MUTANT_TRACE
// prints each mutant before it is loaded (the last printed is the one that crashed).
TEST(ModelFileMutation, SeededSweep)
{
    const char* count = std::getenv("GSPT_MUTANTS");
    const unsigned mutants = count ? unsigned(std::strtoul(count, nullptr, 10)) : 100;
    const bool trace = std::getenv("GSPT_MUTANT_TRACE") != nullptr;
    const long values[] = {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 20, 255, 4096, 32767};
    std::mt19937 random(20261212);
    const std::vector<Archive> archives = ValidArchives();
    WarmUp(archives);
    for (const Archive& a : archives)
    {
        const std::size_t begin = MagicEnd(a);
        const std::size_t end = a.binary ? a.payload.size() - 1 : Tokens(a.payload).size();
        for (unsigned i = 0; i < mutants; ++i)
        {
            const std::size_t index = begin + random() % (end - begin);
            const long value = values[random() % (sizeof(values) / sizeof(values[0]))];
            if (trace)
                std::cerr << a.name << " " << index << " " << value << std::endl;
            SCOPED_TRACE(a.name + " at " + std::to_string(index) + " = " + std::to_string(value));
            ExpectLoadsOrThrowsAndLeavesNothing(Mutated(a, index, value));
        }
    }
}

namespace {

// A point model whose tree names a tree model as its owner: the archive then holds that model as
// a new object that nothing owns.
std::unique_ptr<ModelSpt> PointModelWithStrangeOwner(const Model& owner)
{
    auto spt = MakeModelSpt(true);
    ModelTestAccess::TreeOf(*spt)->SetOwner(const_cast<Model*>(&owner));
    return spt;
}

} // namespace

// Files cut short, as archives in a sound bzip2 stream and as files, that pass the probe: what
// the archive had created when reading stopped is freed. The large tree model spans several
// bzip2 blocks, so that the file cut short still passes the probe.
TEST(ModelFileMutation, FilesCutShortLeaveNothing)
{
    const std::vector<Archive> archives = ValidArchives();
    WarmUp(archives);
    std::vector<std::pair<std::string, std::string>> files;
    for (const Archive& a : archives)
        for (int quarter : {1, 2, 3})
            files.emplace_back(a.name + " archive cut at " + std::to_string(quarter) + "/4",
                               Compress(a.payload.substr(0, a.payload.size() * quarter / 4)));
    auto large = MakeModel(true);
    ModelTestAccess::MeshSetOf(*large) = MakeMeshSet(2000, 420);
    for (bool binary : {true, false})
    {
        const std::string file = SavedFile(large.get(), binary);
        for (int quarter : {2, 3})
            files.emplace_back(std::string("large tree file cut at ") + std::to_string(quarter) + "/4" +
                                   (binary ? ", binary" : ", text"),
                               file.substr(0, file.size() * quarter / 4));
    }
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.first);
        ASSERT_TRUE(IsModelFile(*MemoryFile(f.second)));
        EXPECT_THROW(LoadModel(*MemoryFile(f.second)), std::exception);
        EXPECT_EQ(LeftAllocated(f.second), 0);
    }
}

// An object that the archive created for a pointer that does not own it would be lost with the
// loaded model, and the model would point at it: such a file is refused, and nothing is left.
TEST(ModelFileMutation, AnOwnerThatNothingOwnsIsRefused)
{
    WarmUp(ValidArchives());
    const auto owner = MakeModel(true);
    const auto spt = PointModelWithStrangeOwner(*owner);
    for (bool binary : {true, false})
    {
        const std::string file = SavedFile(spt.get(), binary);
        ASSERT_TRUE(IsModelFile(*MemoryFile(file)));
        try
        {
            LoadModel(*MemoryFile(file));
            ADD_FAILURE() << "loaded";
        }
        catch (const boost::archive::archive_exception& e)
        {
            EXPECT_EQ(e.code, boost::archive::archive_exception::pointer_conflict);
        }
        EXPECT_EQ(LeftAllocated(file), 0);
    }
}
