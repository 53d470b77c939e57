/*
 * Tests that a generated sample plant and the committed samples load as models with billboard
 * levels. The first test writes the plant from MakeSamplePlant(1) into a fixture folder, loads it,
 * and checks its variant and level counts and its leaf texture's alpha. It then requires the
 * written bytes to equal the committed sample. The second test caps the size of the samples folder
 * and checks the packed file against the plain one.
 */
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/Texture.h"
#include "txfc/SamplePlant.h"

#include "Packages.h"
#include "ReaderFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Orvelin::API::Plant;
using ReaderTest::LoadedModel;

namespace {

const std::string kSamples = std::string(ARBOR_SOURCE_DIR) + "/samples";

TEST(SamplePlantTest, GeneratedPlantLoadsWithBillboardLevels)
{
    const std::string folder = ReaderTest::Folder("sample");
    ArborTools::WriteSamplePlant(ArborTools::MakeSamplePlant(1), folder, "sample.txfc");
    LoadedModel model(folder + "/sample.txfc");
    ASSERT_EQ(2u, model->GetVariants().size());
    EXPECT_TRUE(model->HasBillboardCloudLod());
    EXPECT_GT(model->GetLodBase(), 0);
    for (const ModelVariant& variant : model->GetVariants())
    {
        ASSERT_EQ(5u, variant.size());
        EXPECT_EQ(2u, variant[0].size());
        // Levels from 1 up to the one before the last must be non-empty, so with 5 levels only
        // levels 1 to 3 are checked.
        for (std::size_t level = 1; level + 1 < variant.size(); ++level)
            EXPECT_FALSE(variant[level].empty()) << level;
    }
    // Leaf cards are cut out by alpha.
    const Texture& leaf = *model->GetVariants()[0][0][1]->GetReflectivityTexture();
    const std::uint8_t* pixels;
    std::size_t count;
    leaf.GetMipmap(0, pixels, count);
    std::size_t clear = 0, solid = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        // The loop treats count as a number of 4-byte pixels with alpha in the fourth byte.
        clear += pixels[4 * i + 3] == 0;
        solid += pixels[4 * i + 3] == 255;
    }
    EXPECT_GT(clear, count / 4);
    EXPECT_GT(solid, count / 4);

    // The committed sample is what the generator writes today.
    EXPECT_EQ(ArborTest::ReadWholeFile(kSamples + "/sample.txfc"), ArborTest::ReadWholeFile(folder + "/sample.txfc"));
}

TEST(SamplePlantTest, CommittedSampleAndPackageLoad)
{
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSamples))
        total += entry.is_regular_file() ? entry.file_size() : 0;
    // 2u << 20 is 2 MiB, summed over regular files only.
    EXPECT_LT(total, 2u << 20);
    LoadedModel plain(kSamples + "/sample.txfc");
    LoadedModel packed(kSamples + "/sample.verdalis");
    EXPECT_TRUE(packed->HasBillboardCloudLod());
    // Only the second variant's level count is compared.
    EXPECT_EQ(plain->GetVariants()[1].size(), packed->GetVariants()[1].size());
    EXPECT_EQ(plain->GetLodBase(), packed->GetLodBase());
}

} // namespace
