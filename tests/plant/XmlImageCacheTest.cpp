/*
 * Tests the image cache that loads texture images named relative to a model file. A repeated name
 * returns the same shared texture, while another spelling of the same path becomes a separate
 * entry. A name that fails throws the same message every time it is loaded. A byte budget passed
 * to the constructor makes a load throw once the cached images together would exceed it.
 */
#include "plant/readers/xml/ImageCache.h"

#include "PlantTestFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Orvelin::API;
using namespace Orvelin::API::Plant::Loader;

namespace {

// Names resolve beside this model file, where leaf.png (4 x 4) lies.
std::unique_ptr<Assets::File> Model()
{
    return PlantTest::OpenFile(std::string(ARBOR_FIXTURES) + "/collada/plant_triangles.dae");
}

// Returns the message of the exception Load throws for name, or an empty string when the load
// succeeds, so a test can compare two failures' texts.
std::string FailureOf(ImageCache& images, const std::string& name)
{
    try
    {
        images.Load(name);
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "";
}

TEST(ImageCache, EachNameIsDecodedOnceAndFailsAlike)
{
    const auto model = Model();
    // The third argument prefixes error messages, as the expected text in the budget test shows.
    ImageCache images(PlantTest::TestLoader(), *model, "COLLADA Error: ");
    const boost::shared_ptr<Plant::Texture> leaf = images.Load("leaf.png");
    ASSERT_TRUE(leaf);
    EXPECT_EQ(images.Load("leaf.png"), leaf);
    // Another spelling of the file is another name.
    const boost::shared_ptr<Plant::Texture> again = images.Load("./leaf.png");
    EXPECT_NE(again, leaf);
    EXPECT_EQ(again->GetData().GetLevel(0).width, 4u);

    const std::string failure = FailureOf(images, "missing.png");
    EXPECT_NE(failure, "");
    EXPECT_EQ(FailureOf(images, "missing.png"), failure);
}

TEST(ImageCache, ImagesPastTheBudgetEndTheLoad)
{
    const auto model = Model();
    // leaf.png's chain takes (16 + 4 + 1) x 4 bytes: one fits, a second does not.
    ImageCache images(PlantTest::TestLoader(), *model, "LIPF Error: ", 100);
    EXPECT_EQ(ImageCache::Bytes(images.Load("leaf.png")->GetData()), 84u);
    // A cached name adds nothing to the total, so loading it again stays within the budget.
    EXPECT_TRUE(images.Load("leaf.png"));
    try
    {
        // Another spelling is a new image: 84 + 84 = 168 bytes passes the 100-byte budget, so Load
        // throws.
        images.Load("./leaf.png");
        FAIL();
    }
    catch (const ImageBudgetExceeded& error)
    {
        EXPECT_STREQ(error.what(), "LIPF Error: texture images take more than 100 bytes!");
    }
}

} // namespace
