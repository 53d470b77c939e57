// A driver older than OpenGL 1.5 is refused with the renderer's own message.
#include "../Base/OpenGL/GlTestContext.h"

#include "render/Renderer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const bool registered = (GlTest::UseWindow("1.4"), true);

TEST(OldGlRenderer, InitRefusesOpenGl14)
{
    Orvelin::API::Render::Renderer renderer;
    try
    {
        renderer.Init();
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ("OpenGL 1.5 required", e.what());
    }
}

} // namespace
