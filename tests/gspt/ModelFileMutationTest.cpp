// Damaged model files: valid archives of each model kind and archive kind with one stored value
// changed must load or throw, never crash. Ids that point the archive code at the wrong class or
// object are the cases that used to crash; a seeded sweep of other changes follows.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "gspt/ModelFile.h"
#include "support/Bzip2.h"
#include "support/MemoryFile.h"
#include "support/ModelBuilder.h"

using namespace Orvelin::Gspt::Data;
using namespace Orvelin::Gspt::Data::Testing;
using Bytes = std::vector<unsigned char>;

namespace {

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
            const std::string path = std::string(ARBOR_TEST_TMP) + "/" + m.first + (binary ? ".gsptb" : ".gspt");
            SaveModel(m.second.get(), std::wstring(path.begin(), path.end()), binary);
            archives.push_back({m.first + (binary ? " binary" : " text"), binary, Decompress(ReadWholeFile(path))});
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

// The archive library does not free an object it created through a pointer when reading the
// object's contents throws: a refused file loses them, it does not free them twice.
class LeaksOfRefusedLoadsIgnored
{
public:
    LeaksOfRefusedLoadsIgnored()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~LeaksOfRefusedLoadsIgnored()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    LeaksOfRefusedLoadsIgnored(const LeaksOfRefusedLoadsIgnored&) = delete;
    LeaksOfRefusedLoadsIgnored& operator=(const LeaksOfRefusedLoadsIgnored&) = delete;
};

// Loads must give a model, nothing, or an exception; a crash ends the test program.
void ExpectLoadsOrThrows(const std::string& payload)
{
    auto file = MemoryFile(Compress(payload));
    const LeaksOfRefusedLoadsIgnored lost;
    try
    {
        LoadModel(*file);
    }
    catch (const std::exception&)
    {
    }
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
// them. Binary offsets are bytes of the decompressed archive, text ones are token numbers.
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
    };
    const std::vector<Archive> archives = ValidArchives();
    for (const Case& c : cases)
        for (const Archive& a : archives)
            if (a.name == c.archive)
            {
                SCOPED_TRACE(a.name + " at " + std::to_string(c.index) + " = " + std::to_string(c.value));
                auto file = MemoryFile(Compress(Mutated(a, c.index, c.value)));
                const LeaksOfRefusedLoadsIgnored lost;
                EXPECT_THROW(LoadModel(*file), std::exception);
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

    for (const Archive& a : ValidArchives())
    {
        const std::size_t begin = MagicEnd(a);
        const std::size_t end = a.binary ? a.payload.size() - 1 : Tokens(a.payload).size();
        for (unsigned i = 0; i < mutants; ++i)
        {
            const std::size_t index = begin + random() % (end - begin);
            const long value = values[random() % (sizeof(values) / sizeof(values[0]))];
            if (trace)
                std::cerr << a.name << " " << index << " " << value << std::endl;
            ExpectLoadsOrThrows(Mutated(a, index, value));
        }
    }
}
