#include <gtest/gtest.h>

#include "Base/OpenGL/Program.h"
#include "GlTestContext.h"

namespace {

using namespace Orvelin::Base::OpenGL;

const bool kWindow = (GlTest::UseWindow("1.5"), true);

// OpenGL 1.5 has no GLSL: GLEW leaves the 2.0 entry points empty and the objects refuse to be
// made instead of calling them.
TEST(OldGl, ObjectsCannotBeCreated) {
  ASSERT_FALSE(GLEW_VERSION_2_0);
  EXPECT_THROW(Program(), Program::ExceptionCreateHandle);
  EXPECT_THROW(Shader(icu::UnicodeString("void main() {}"), Shader::Vertex),
               Shader::ExceptionCreateHandle);
}

}  // namespace
