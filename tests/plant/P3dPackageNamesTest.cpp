// A package that bsdtar makes of a folder packed as "." (every name stored under "./", the folder
// itself as ".") with symbolic links beside the model loads through its listing like any other.
#include "plant/Model.h"

#include "Packages.h"
#include "ReaderFixtures.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>

using namespace Orvelin::API::Plant;
using ReaderTest::LoadedModel;

namespace {

TEST(P3dPackageNames, FolderPackedAsDotWithLinksLoads)
{
    const std::string folder = ReaderTest::Folder("p3d-names");
    const std::string stage = folder + "/stage";
    boost::filesystem::create_directories(stage + "/tree");
    ReaderTest::MakePng(stage + "/tree/leaf.png", 4, 2, "rgba(0,255,0,1)");
    ReaderTest::WriteText(stage + "/tree/model.txf",
                          "<?txf_version='0.91'?>\n"
                          "<Textures> <tex_number> 1 </tex_number> <tex_name> leaf.png </tex_name> </Textures>\n");
    // Links named like models, one to the model and one to nothing: neither is listed to be tried.
    boost::filesystem::create_symlink("tree/model.txf", stage + "/a.txf");
    boost::filesystem::create_symlink("gone.txf", stage + "/b.txf");
    const std::string package = folder + "/dot.verdalis";
    ASSERT_EQ(ArborTest::Run({"bsdtar", "--format", "7zip", "-cf", package, "-C", stage, "."}, folder), 0);
    std::string stored;
    ASSERT_EQ(ArborTest::Run({"bsdtar", "-tvf", package}, folder, &stored), 0);
    ASSERT_NE(stored.find("./a.txf -> tree/model.txf"), std::string::npos) << stored;
    ASSERT_NE(stored.find("./tree/model.txf"), std::string::npos) << stored;

    LoadedModel model(package);
    ASSERT_EQ(2u, model->GetVariants().size());
    for (const ModelVariant& variant : model->GetVariants())
        EXPECT_EQ(1u, variant.size());
}

} // namespace
