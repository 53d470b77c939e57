// A tree model built by the GSPT construction (with the fake evaluator), saved and opened by the
// viewer's GSPT reader.
#include "gspt/Model.h"
#include "gspt/ModelFile.h"
#include "plant/Mesh.h"
#include "plant/Model.h"
#include "plant/readers/gspt/GsptReader.h"

#include "ReaderFixtures.h"
#include "support/SyntheticPlant.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvelin::API::Plant;
namespace Data = Orvelin::Gspt::Data;
using ReaderTest::LoadedModel;

namespace {

TEST(GsptConstructedModelTest, OpensWithItsMeshesAndLevelsOfDetail)
{
    const auto built = Data::Testing::BuildSyntheticModel();
    for (const bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "text");
        const std::string path = ReaderTest::Folder(binary ? "constructed-binary" : "constructed-text") + "/tree.gspt";
        Data::SaveModel(built.get(), std::wstring(path.begin(), path.end()), binary);

        LoadedModel model(path);
        ASSERT_EQ(1u, model->GetVariants().size());
        ASSERT_EQ(1u, model->GetVariants()[0].size());
        EXPECT_FALSE(model->HasBillboardCloudLod());
        // The reader shows the model's meshes (three of them, in order) as one level.
        const LodLevel& level = model->GetVariants()[0][0];
        ASSERT_EQ(3u, level.size());
        const std::size_t vertexCounts[] = {5, 5, 3};
        for (std::size_t m = 0; m < level.size(); ++m)
        {
            const MeshVertex* v;
            std::size_t count;
            level[m]->GetVertices(v, count);
            EXPECT_EQ(vertexCounts[m], count) << m;
            EXPECT_NE(nullptr, level[m]->GetReflectivityTexture()) << m;
        }

        // The tree model itself stays with the plant model, levels and keys as built.
        const auto* data = dynamic_cast<const GsptModelData*>(model->GetFormatData());
        ASSERT_NE(nullptr, data);
        const auto* tree = dynamic_cast<const Data::Model*>(data->GetModel());
        ASSERT_NE(nullptr, tree);
        EXPECT_EQ(built->GetLevels(), tree->GetLevels());
        EXPECT_EQ(built->GetLodKeys(), tree->GetLodKeys());
        EXPECT_EQ(built->GetMaxModelError(), tree->GetMaxModelError());
        EXPECT_EQ(built->CountNodes(), tree->CountNodes());
    }
}

} // namespace
