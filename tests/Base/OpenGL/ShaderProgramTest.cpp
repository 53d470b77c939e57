/*
 * Exercises Program and Shader against a real GL context: relinking driven by replacements, error
 * reports on stderr, conversion and clamping of uniforms, location lookup through several string
 * types, selection of the shader kind, cleanup when no record is current, geometry-shader
 * parameters and sources loaded from resource files. Every test is a GlObjects test, whose SetUp
 * makes the shared record current and unbinds any program, so a test that clears the GLEW context
 * does not affect the next one. Results are checked by reading state back from GL or by drawing
 * through DrawAndReadCentre.
 */
#include <cstdlib>
#include <fstream>
#include <limits>

#include <boost/numeric/conversion/converter_policies.hpp>
#include <gtest/gtest.h>

#include "Base/OpenGL/Program.h"
#include "Base/ResourceLoader.h"
#include "GlTestContext.h"

namespace {

using namespace Orvelin::Base::OpenGL;
using Pixel = std::array<std::uint8_t, 4>;

// Registering during static initialisation puts the window environment in place before the tests
// run; the bool exists only to make the call.
const bool kWindow = (GlTest::UseWindow(), true);

// Passes the vertex through unchanged, so DrawAndReadCentre's quad from -1 to 1 covers the whole
// viewport.
const char* const kVertexSource = "void main() { gl_Position = gl_Vertex; }\n";

std::unique_ptr<Shader> MakeShader(const char* source, Shader::Type type) {
  return std::make_unique<Shader>(icu::UnicodeString::fromUTF8(source), type);
}

// Compilation is deferred: a broken source only throws once Link runs, as
// CompileErrorIsReportedWithListing relies on.
std::unique_ptr<Program> MakeProgram(const char* vertex, const char* fragment) {
  auto program = std::make_unique<Program>();
  program->AttachShader(MakeShader(vertex, Shader::Vertex));
  program->AttachShader(MakeShader(fragment, Shader::Fragment));
  return program;
}

class GlObjects : public ::testing::Test {
 protected:
  // Some tests clear the GLEW context or leave a program bound; restoring both here keeps the
  // tests independent.
  void SetUp() override {
    GlTest::Record().MakeCurrent();
    Program::Unuse();
  }
};

TEST_F(GlObjects, ReplacementChangesWhatIsDrawn) {
  // COLOR means nothing in GLSL until SetReplacement substitutes it, so a red pixel proves that
  // the substitution reached the compiled source.
  auto program = MakeProgram(kVertexSource, "void main() { gl_FragColor = COLOR; }\n");
  program->SetReplacement("COLOR", "vec4(1.0, 0.0, 0.0, 1.0)");
  EXPECT_TRUE(program->IsDirty());
  program->Use();
  EXPECT_FALSE(program->IsDirty());
  EXPECT_TRUE(program->IsLinked());
  EXPECT_TRUE(program->IsCurrent());
  EXPECT_TRUE(program->Validate());
  EXPECT_EQ((Pixel{255, 0, 0, 255}), GlTest::DrawAndReadCentre());

  // The same value keeps the program clean; a new one relinks on the next Use.
  program->SetReplacement("COLOR", "vec4(1.0, 0.0, 0.0, 1.0)");
  EXPECT_FALSE(program->IsDirty());
  program->SetReplacement("COLOR", "vec4(0.0, 0.0, 1.0, 1.0)");
  EXPECT_TRUE(program->IsDirty());
  program->Use();
  EXPECT_FALSE(program->IsDirty());
  EXPECT_EQ((Pixel{0, 0, 255, 255}), GlTest::DrawAndReadCentre());

  Program::Unuse();
  EXPECT_FALSE(program->IsCurrent());
}

TEST_F(GlObjects, SuccessfulBuildIsQuiet) {
  auto program = MakeProgram(kVertexSource, "void main() { gl_FragColor = vec4(1.0); }\n");
  ::testing::internal::CaptureStderr();
  program->Link();
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
}

TEST_F(GlObjects, CompileErrorIsReportedWithListing) {
  const char* broken = "void main()\n{ gl_FragColor = undefinedName; }";
  auto program = MakeProgram(kVertexSource, broken);
  ::testing::internal::CaptureStderr();
  std::string what;
  try {
    program->Link();
    // Reached only if Link returned without throwing.
    ADD_FAILURE() << "no compile error";
  } catch (const Shader::ExceptionCompile& e) {
    what = e.what();
    EXPECT_FALSE(e.GetLog().isEmpty());
  }
  const std::string report = ::testing::internal::GetCapturedStderr();
  // The exception text is the prefix followed by the GL log; removing the prefix lets the stderr
  // report be matched exactly: header, log, separator, then each source line numbered in a
  // four-column field.
  const std::string log = what.substr(std::string("ExceptionCompile: ").size());
  EXPECT_EQ(0u, what.find("ExceptionCompile: "));
  EXPECT_EQ("=== Compile error ===\n" + log + "\n===\n" + "   1: void main()\n" +
                "   2: { gl_FragColor = undefinedName; }\n\n",
            report);
  // The failed shader stays dirty, so the next Use tries again.
  EXPECT_TRUE(program->IsDirty());
  ::testing::internal::CaptureStderr();
  // Capturing stderr again keeps the second report out of the test output.
  EXPECT_THROW(program->Use(), Shader::ExceptionCompile);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(GlObjects, LinkErrorIsReported) {
  // Compiles, but no stage has a main function.
  auto program = MakeProgram("void helper() {}\n", "void other() {}\n");
  ::testing::internal::CaptureStderr();
  std::string what;
  try {
    program->Link();
    ADD_FAILURE() << "no link error";
  } catch (const Program::ExceptionLink& e) {
    what = e.what();
  }
  const std::string report = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(0u, what.find("ExceptionLink: "));
  const std::string log = what.substr(std::string("ExceptionLink: ").size());
  // Unlike a compile error, a link report carries only the log and no source listing.
  EXPECT_EQ("Link error:\n" + log + "\n", report);
  EXPECT_FALSE(program->IsLinked());
}

TEST_F(GlObjects, UniformsReadBack) {
  auto program = MakeProgram(kVertexSource,
                             "uniform float uF;\n"
                             "uniform vec3 uV3;\n"
                             "uniform vec2 uD2;\n"
                             "uniform ivec2 uI2;\n"
                             "uniform int uB;\n"
                             "uniform mat2 uM2;\n"
                             "uniform mat4 uM4;\n"
                             "void main() {\n"
                             "  gl_FragColor = vec4(uF + uV3.x + uD2.x + float(uI2.y + uB)\n"
                             "                      + uM2[0][1] + uM4[3][0]);\n"
                             "}\n");
  program->Use();
  const GLuint handle = program->GetHandle();
  // A mat4 reads back 16 floats, so the 16-element buffer fits every uniform here; only the first
  // count values are compared.
  auto readFloats = [&](const char* name, int count) {
    std::array<GLfloat, 16> values{};
    glGetUniformfv(handle, program->GetUniformLocation(name), values.data());
    return std::vector<float>(values.begin(), values.begin() + count);
  };
  auto readInts = [&](const char* name, int count) {
    std::array<GLint, 4> values{};
    glGetUniformiv(handle, program->GetUniformLocation(name), values.data());
    return std::vector<int>(values.begin(), values.begin() + count);
  };

  // Float clamp: tiny magnitudes vanish, huge ones stop at 1e30.
  struct FloatCase {
    float value, sent;
  };
  for (const FloatCase& c : {FloatCase{5e-31f, 0.0f}, FloatCase{-2e30f, -1e30f},
                             FloatCase{2e30f, 1e30f}, FloatCase{-5e-31f, 0.0f},
                             FloatCase{0.75f, 0.75f}}) {
    program->SetUniform("uF", c.value);
    EXPECT_EQ(std::vector<float>{c.sent}, readFloats("uF", 1)) << c.value;
  }
  // A double within float range is converted and sent.
  program->SetUniform("uF", 0.25);
  EXPECT_EQ(std::vector<float>{0.25f}, readFloats("uF", 1));
  // Out-of-range doubles are refused before anything reaches the GL.
  EXPECT_THROW(program->SetUniform("uF", 1e39), boost::numeric::positive_overflow);
  EXPECT_THROW(program->SetUniform("uF", -1e39), boost::numeric::negative_overflow);
  // The refused calls left the previous 0.25 in place.
  EXPECT_EQ(std::vector<float>{0.25f}, readFloats("uF", 1));

  program->SetUniform("uV3", std::array<float, 3>{1, 2, 3});
  EXPECT_EQ((std::vector<float>{1, 2, 3}), readFloats("uV3", 3));
  // Double vectors are range checked but not clamped.
  program->SetUniform("uD2", std::array<double, 2>{1e-31, 2});
  // 1e-31 arrives intact here, although a single float of 5e-31 was cleared above.
  EXPECT_EQ((std::vector<float>{1e-31f, 2}), readFloats("uD2", 2));
  EXPECT_THROW(program->SetUniform("uD2", std::array<double, 2>{0, 1e40}),
               boost::numeric::positive_overflow);

  program->SetUniform("uI2", std::array<unsigned, 2>{5, 7});
  EXPECT_EQ((std::vector<int>{5, 7}), readInts("uI2", 2));
  // 0x80000000 lies above INT_MAX, so the whole unsigned vector is refused and the earlier {5, 7}
  // stays.
  EXPECT_THROW(program->SetUniform("uI2", std::array<unsigned, 2>{1, 0x80000000u}),
               boost::numeric::positive_overflow);
  EXPECT_EQ((std::vector<int>{5, 7}), readInts("uI2", 2));
  // Signed vectors pass as they are, negatives included.
  program->SetUniform("uI2", std::array<int, 2>{-3, 4});
  EXPECT_EQ((std::vector<int>{-3, 4}), readInts("uI2", 2));

  // true is sent as 1.
  program->SetUniform("uB", true);
  EXPECT_EQ(std::vector<int>{1}, readInts("uB", 1));
  program->SetUniform("uB", 0xFFFFFFFFu);  // a single unsigned passes its bit pattern
  EXPECT_EQ(std::vector<int>{-1}, readInts("uB", 1));

  // Matrices go in storage order, untransposed.
  program->SetUniform("uM2", UniformMatrix<2>{{1, 2, 3, 4}});
  EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), readFloats("uM2", 4));
  UniformMatrix<4> m4{};
  // Distinct values 0 to 15 would reveal any transposition or reordering as a mismatch.
  for (int i = 0; i < 16; ++i) m4.elements[i] = static_cast<float>(i);
  program->SetUniform("uM4", m4);
  EXPECT_EQ(std::vector<float>(m4.elements.begin(), m4.elements.end()), readFloats("uM4", 16));
}

TEST_F(GlObjects, LocationsByEveryNameForm) {
  auto program = MakeProgram(
      "attribute vec4 aPosition;\nvoid main() { gl_Position = aPosition; }\n",
      "uniform vec4 uColor;\nvoid main() { gl_FragColor = uColor; }\n");
  // Linked first so that the locations exist; each overload takes a different string type, and
  // unknown names give -1.
  program->Link();
  EXPECT_GE(program->GetAttributeLocation(icu::UnicodeString("aPosition")), 0);
  EXPECT_GE(program->GetAttributeLocation(std::string("aPosition")), 0);
  EXPECT_EQ(-1, program->GetAttributeLocation("aMissing"));
  EXPECT_GE(program->GetUniformLocation(icu::UnicodeString("uColor")), 0);
  EXPECT_EQ(-1, program->GetUniformLocation(std::string("uMissing")));
}

TEST_F(GlObjects, ShaderTypeSelectsTheGlKind) {
  struct KindCase {
    int type;
    GLint kind;
  };
  for (const KindCase& c : {KindCase{Shader::Fragment, GL_FRAGMENT_SHADER},
                            KindCase{Shader::Vertex, GL_VERTEX_SHADER},
                            KindCase{Shader::Geometry, GL_GEOMETRY_SHADER_EXT},
                            KindCase{7, GL_FRAGMENT_SHADER}}) {
    Shader shader(icu::UnicodeString("void main() {}"), static_cast<Shader::Type>(c.type));
    GLint kind = 0;
    glGetShaderiv(shader.GetHandle(), GL_SHADER_TYPE, &kind);
    EXPECT_EQ(c.kind, kind) << c.type;
  }
}

TEST_F(GlObjects, DestructionWithoutCurrentRecordMakesNoGlCall) {
  auto program = MakeProgram(kVertexSource, "void main() { gl_FragColor = vec4(1.0); }\n");
  const GLuint programHandle = program->GetHandle();
  GLuint shaders[2] = {};
  GLsizei count = 0;
  // The shader handles are collected while the program still exists, so they can be checked after
  // it is gone.
  glGetAttachedShaders(programHandle, 2, &count, shaders);
  ASSERT_EQ(2, count);

  // Clearing the GLEW context is what makes the record not current for the destructor.
  glewSetContext(nullptr);
  program.reset();
  GlTest::Record().MakeCurrent();
  EXPECT_TRUE(glIsProgram(programHandle));
  EXPECT_TRUE(glIsShader(shaders[0]));
  EXPECT_TRUE(glIsShader(shaders[1]));
  // The objects left alive are deleted by hand so that the test leaks nothing into later ones.
  glDeleteProgram(programHandle);
  glDeleteShader(shaders[0]);
  glDeleteShader(shaders[1]);

  // With the record current the GL objects go with the program.
  program = MakeProgram(kVertexSource, "void main() { gl_FragColor = vec4(1.0); }\n");
  const GLuint second = program->GetHandle();
  // Collected before reset so that their deletion can be checked afterwards.
  glGetAttachedShaders(second, 2, &count, shaders);
  program.reset();
  EXPECT_FALSE(glIsProgram(second));
  EXPECT_FALSE(glIsShader(shaders[0]));
  EXPECT_FALSE(glIsShader(shaders[1]));
}

TEST_F(GlObjects, GeometryParametersNeedTheExtension) {
  Program program;
  // Which branch runs depends on the driver: with the extension the parameters reach GL and can be
  // read back, and without it each setter throws.
  if (GLEW_EXT_geometry_shader4) {
    program.SetGeometryInputType(GL_TRIANGLES);
    program.SetGeometryOutputType(GL_TRIANGLE_STRIP);
    program.SetGeometryVerticesOut(3);
    GLint vertices = 0;
    glGetProgramiv(program.GetHandle(), GL_GEOMETRY_VERTICES_OUT_EXT, &vertices);
    EXPECT_EQ(3, vertices);
  } else {
    EXPECT_THROW(program.SetGeometryInputType(GL_TRIANGLES), std::runtime_error);
    EXPECT_THROW(program.SetGeometryVerticesOut(3), std::runtime_error);
  }
  // Without a current record the extension cannot be asked for.
  glewSetContext(nullptr);
  EXPECT_THROW(program.SetGeometryOutputType(GL_TRIANGLE_STRIP), std::runtime_error);
  // Restores the record for the rest of this test; SetUp does the same for the next one.
  GlTest::Record().MakeCurrent();
}

TEST_F(GlObjects, ShadersFromResources) {
  // The process-wide loader reads RESOURCE_PATH when it is first asked for.
  const std::string folder = ARBOR_TEST_TMP;
  // The files are written into the test's temporary folder; empty.glsl is created with no content
  // at all.
  setenv("RESOURCE_PATH", folder.c_str(), 1);
  std::ofstream(folder + "/head.glsl") << "uniform vec4 uColor;\n";
  std::ofstream(folder + "/body.glsl") << "void main() { gl_FragColor = uColor; }\n";
  std::ofstream(folder + "/empty.glsl");

  // The listed resources are joined in list order into one source, with nothing added between
  // them.
  auto joined = Shader::FromResources({L"head.glsl", L"body.glsl"}, Shader::Fragment);
  EXPECT_EQ("uniform vec4 uColor;\nvoid main() { gl_FragColor = uColor; }\n",
            joined->GetProcessedSource());
  auto program = std::make_unique<Program>();
  program->AttachShader(Shader::FromResource(L"head.glsl", Shader::Vertex));
  EXPECT_EQ("", Shader::FromResource(L"empty.glsl", Shader::Fragment)->GetProcessedSource());
  // A missing file throws the loader's not-found exception instead of giving an empty source,
  // unlike empty.glsl above.
  EXPECT_THROW(Shader::FromResource(L"missing.glsl", Shader::Fragment),
               Orvelin::Base::Misc::ResourceLoaderImpl::ExceptionNotFound);
}

}  // namespace
