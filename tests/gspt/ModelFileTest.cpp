// The GSPT model file: probes and loads over in-memory files, saving, and golden files.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <gtest/gtest.h>

#include "gspt/ModelContainer.h"
#include "gspt/ModelFile.h"
#include "gspt/Storage.h"
#include "support/Describe.h"
#include "support/Bzip2.h"
#include "support/MemoryFile.h"
#include "support/ModelBuilder.h"

using namespace Orvelin::Gspt::Data;
using namespace Orvelin::Gspt::Data::Testing;
using Bytes = std::vector<unsigned char>;

namespace {

// CTest runs the cases of this file in parallel processes: each case writes files of its own.
std::string TmpPath(const std::string& name)
{
    return std::string(ARBOR_TEST_TMP) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
}
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

Bytes SaveToBytes(IModel* model, bool binary, const std::string& name = "model.gspt")
{
    const std::string path = TmpPath(name);
    SaveModel(model, Wide(path), binary);
    return ReadWholeFile(path);
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A text archive holding `first` as its first string and then `rest` as raw text.
std::string TextArchiveWith(const std::string& first, const std::string& rest)
{
    std::ostringstream out;
    {
        boost::archive::text_oarchive ar(out);
        ar << first;
    }
    return out.str() + rest;
}

enum class Load { Model, Null, Throws };

struct FileCase
{
    const char* name;
    Bytes bytes;
    bool binary, text;
    Load load;
};

} // namespace

TEST(ModelFile, ProbeAndLoadTable)
{
    auto model = MakeModelTxfc();
    const Bytes binary = SaveToBytes(model.get(), true, "table.gsptb");
    const Bytes text = SaveToBytes(model.get(), false, "table.gspt");
    const std::string rawBinary = Decompress(binary);

    // A binary archive of a build whose size_t is 32 bits: the signature length is four bytes.
    std::string narrowSizes = rawBinary;
    const std::uint32_t length32 = 22;
    narrowSizes.replace(0, 8, std::string(reinterpret_cast<const char*>(&length32), 4));
    // A binary archive of a build whose long is 32 bits: the header's size of long differs.
    std::string narrowLong = rawBinary;
    const std::string sizes("\x04\x08\x04\x08", 4); // int, long, float, double
    const std::size_t at = narrowLong.find(sizes, 30);
    ASSERT_NE(at, std::string::npos);
    narrowLong[at + 1] = 4;

    const std::string magicShort = ModelFileMagic.substr(0, ModelFileMagic.size() - 1);
    const FileCase cases[] = {
        {"valid binary", binary, true, false, Load::Model},
        {"valid text", text, false, true, Load::Model},
        {"magic missing its last character", ToBytes(Compress(TextArchiveWith(magicShort, " 0 0 2 -1\n"))), false, false, Load::Null},
        {"plain text", ToBytes("Greenwarden-GSPT-Model\n"), false, false, Load::Null},
        {"uncompressed text archive", ToBytes(Decompress(text)), false, false, Load::Null},
        {"uncompressed binary archive", ToBytes(rawBinary), false, false, Load::Null},
        {"empty file", Bytes(), false, false, Load::Null},
        {"damaged after the magic", ToBytes(Compress(TextArchiveWith(ModelFileMagic, " this is no model\n"))), false, true, Load::Throws},
        {"binary with 32-bit sizes", ToBytes(Compress(narrowSizes)), false, false, Load::Null},
        {"binary with 32-bit long", ToBytes(Compress(narrowLong)), false, false, Load::Null},
        {"bzip2 of random bytes", ToBytes(Compress(std::string(5000, '\x7f'))), false, false, Load::Null},
        {"truncated binary", Bytes(binary.begin(), binary.begin() + binary.size() / 2), false, false, Load::Null},
        {"text signature with a huge length", ToBytes(Compress("9999999999 serialization::archive 18")), false, false, Load::Null},
    };
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto file = MemoryFile(c.bytes);
        EXPECT_EQ(IsBinaryModelFile(*file), c.binary);
        EXPECT_EQ(IsTextModelFile(*file), c.text);
        bool isBinary = !c.binary;
        EXPECT_EQ(IsModelFile(*file, isBinary), c.binary || c.text);
        if (c.binary || c.text)
        {
            EXPECT_EQ(isBinary, c.binary);
        }
        EXPECT_EQ(file->GetPosition(), file->GetLength());
        switch (c.load)
        {
        case Load::Model:
            EXPECT_EQ(DescribeModel(*LoadModel(*file)), DescribeModel(*model));
            break;
        case Load::Null:
            EXPECT_EQ(LoadModel(*file), nullptr);
            break;
        case Load::Throws:
            EXPECT_ANY_THROW(LoadModel(*file));
            break;
        }
    }
}

TEST(ModelFile, KindSpecificLoaders)
{
    const std::string magicShort = ModelFileMagic.substr(0, ModelFileMagic.size() - 1);
    auto shortMagic = MemoryFile(Compress(TextArchiveWith(magicShort, " 0 0 2 -1\n")));
    EXPECT_EQ(LoadTextModel(*shortMagic), nullptr);
    auto empty = MemoryFile(Bytes());
    EXPECT_ANY_THROW(LoadBinaryModel(*empty));
    EXPECT_ANY_THROW(LoadTextModel(*empty));
    auto model = MakeModel();
    auto text = MemoryFile(SaveToBytes(model.get(), false));
    EXPECT_ANY_THROW(LoadBinaryModel(*text));
    EXPECT_NE(LoadModel(*text, false), nullptr);
    // A file positioned at its end is still read from its start.
    text->Seek(text->GetLength());
    EXPECT_TRUE(IsTextModelFile(*text));
    text->Seek(text->GetLength());
    EXPECT_NE(LoadTextModel(*text), nullptr);
}

// A container whose model pointer is null loads as no model.
TEST(ModelFile, NullModelLoadsAsNothing)
{
    for (bool binary : {true, false})
    {
        SaveModel(nullptr, Wide(TmpPath("null.gspt")), binary);
        auto file = MemoryFile(ReadWholeFile(TmpPath("null.gspt")));
        EXPECT_TRUE(IsModelFile(*file));
        EXPECT_EQ(LoadModel(*file), nullptr);
    }
}

TEST(ModelFile, SaveThenLoadEachKind)
{
    std::vector<std::unique_ptr<IModel>> models;
    models.push_back(MakeModel());
    models.push_back(MakeModelTxfc());
    models.push_back(MakeModelSpt());
    for (auto& model : models)
        for (bool binary : {true, false})
        {
            SCOPED_TRACE(DescribeModel(*model).substr(0, 9) + (binary ? " binary" : " text"));
            const std::string before = DescribeModel(*model);
            const Bytes first = SaveToBytes(model.get(), binary);
            const Bytes second = SaveToBytes(model.get(), binary);
            EXPECT_EQ(first, second); // saving twice gives the same bytes
            EXPECT_EQ(DescribeModel(*model), before); // and does not change the model

            auto file = MemoryFile(first);
            EXPECT_EQ(IsBinaryModelFile(*file), binary);
            EXPECT_EQ(IsTextModelFile(*file), !binary);
            const std::unique_ptr<IModel> loaded = LoadModel(*file);
            ASSERT_NE(loaded, nullptr);
            const IModel& loadedModel = *loaded;
            const IModel& savedModel = *model;
            EXPECT_EQ(typeid(loadedModel), typeid(savedModel));
            EXPECT_EQ(DescribeModel(*loaded), before);
            EXPECT_EQ(loaded->GetRevision(), 1);
        }
}

// Every tree refers to its model after loading and after saving; a point model's tree is stored
// without owner.
TEST(ModelFile, TreeOwners)
{
    auto model = MakeModel();
    auto spt = MakeModelSpt();
    for (bool binary : {true, false})
    {
        auto loadedModel = LoadModel(*MemoryFile(SaveToBytes(model.get(), binary)));
        for (const Tree& tree : dynamic_cast<Model&>(*loadedModel).GetTrees())
            EXPECT_EQ(tree.GetOwner(), loadedModel.get());
        for (const Tree& tree : model->GetTrees())
            EXPECT_EQ(tree.GetOwner(), model.get());

        auto loadedSpt = LoadModel(*MemoryFile(SaveToBytes(spt.get(), binary)));
        EXPECT_EQ(dynamic_cast<ModelSpt&>(*loadedSpt).GetTree()->GetOwner(), loadedSpt.get());
        EXPECT_EQ(spt->GetTree()->GetOwner(), spt.get());
    }
    // The stored owner of the point model's tree is null: a text archive shows the null pointer
    // tag right after the tree's class information.
    const std::string text = Decompress(SaveToBytes(spt.get(), false));
    EXPECT_NE(text.find(" -1 "), std::string::npos);
}

TEST(ModelFile, FailedSavesThrow)
{
    auto model = MakeModelSpt();
    EXPECT_THROW(SaveModel(model.get(), Wide(TmpPath("no/such/folder/m.gspt")), true), std::ios_base::failure);
    EXPECT_THROW(SaveModel(model.get(), Wide(ARBOR_TEST_TMP), false), std::ios_base::failure);
    std::ifstream full("/dev/full");
    if (full.good())
    {
        EXPECT_THROW(SaveModel(model.get(), L"/dev/full", true), std::ios_base::failure);
        EXPECT_THROW(SaveModel(model.get(), L"/dev/full", false), std::ios_base::failure);
    }
    std::wstring lone = Wide(TmpPath("x"));
    lone += wchar_t(0xD800);
    EXPECT_ANY_THROW(SaveModel(model.get(), lone, true));
}

TEST(ModelFile, WidePathsAreUtf8)
{
    auto model = MakeModelTxfc();
    SaveModel(model.get(), Wide(TmpPath("")) + L"\u00e9t\u00e9-\U0001F333.gspt", false);
    auto file = MemoryFile(ReadWholeFile(TmpPath("\xc3\xa9t\xc3\xa9-\xf0\x9f\x8c\xb3.gspt")));
    EXPECT_TRUE(IsTextModelFile(*file));
}

// The path forms go through a Loader: a disk file or a package entry.
TEST(ModelFile, PathForms)
{
    auto model = MakeModelSpt();
    const std::string path = TmpPath("path.gsptb");
    SaveModel(model.get(), Wide(path), true);
    bool isBinary = false;
    EXPECT_TRUE(IsModelFile(Wide(path), isBinary));
    EXPECT_TRUE(isBinary);
    const auto loaded = LoadModelFile(Wide(path));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(DescribeModel(*loaded), DescribeModel(*model));
    EXPECT_NE(LoadModelFile(Wide(path), true), nullptr);

    // The Loader's own failures pass through.
    const std::wstring missing = Wide(TmpPath("missing.gspt"));
    EXPECT_THROW(IsModelFile(missing), std::runtime_error);
    EXPECT_THROW(LoadModelFile(missing), std::runtime_error);

    // A package made by 7-Zip holding the model as an entry.
    const std::string package = TmpPath("models.7z");
    std::remove(package.c_str());
    const std::string command = "cd '" + std::string(ARBOR_TEST_TMP) + "' && 7zz a -bd -bso0 '" + package + "' '" +
                                path.substr(path.rfind('/') + 1) + "'";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "7zz is not available";
    const std::wstring entry = Wide(package + "/" + path.substr(path.rfind('/') + 1));
    EXPECT_TRUE(IsModelFile(entry));
    const auto fromPackage = LoadModelFile(entry);
    ASSERT_NE(fromPackage, nullptr);
    EXPECT_EQ(DescribeModel(*fromPackage), DescribeModel(*model));
}

// Golden text archives, one per model kind, written by our own writer. They catch any change of
// the stored form. GSPT_UPDATE_GOLDEN=1 rewrites them (after a deliberate format change).
TEST(ModelFile, GoldenFiles)
{
    struct Golden { const char* name; std::unique_ptr<IModel> model; };
    Golden goldens[] = {{"tree.gspt", MakeModel(true)}, {"billboard.gspt", MakeModelTxfc()}, {"point.gspt", MakeModelSpt(true)}};
    const bool update = std::getenv("GSPT_UPDATE_GOLDEN") != nullptr;
    for (Golden& g : goldens)
    {
        SCOPED_TRACE(g.name);
        const std::string path = std::string(ARBOR_FIXTURES) + "/gspt/" + g.name;
        const Bytes written = SaveToBytes(g.model.get(), false, g.name);
        if (update)
        {
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(written.data()), written.size());
            continue;
        }
        const Bytes golden = ReadWholeFile(path);
        EXPECT_EQ(Decompress(written), Decompress(golden));
        auto file = MemoryFile(golden);
        ASSERT_TRUE(IsTextModelFile(*file));
        const auto loaded = LoadModel(*file);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(DescribeModel(*loaded), DescribeModel(*g.model));
    }
}
