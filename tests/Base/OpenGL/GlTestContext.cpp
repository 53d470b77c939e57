/*
 * Supplies the GL tests with one shared GLUT window and GLEW context record, made by a gtest
 * global environment before the first test runs and reached through Record(), plus a helper that
 * draws a full-window quad and samples its centre pixel. The record is a file-static pointer set
 * in SetUp, so Record() is only usable once the environment has run.
 */
#include "GlTestContext.h"

#include <cstdlib>
#include <stdexcept>

#include <GL/freeglut.h>
#include <gtest/gtest.h>

namespace GlTest {
namespace {

Orvelin::Base::OpenGL::ContextRecord* record = nullptr;

class WindowEnvironment : public ::testing::Environment {
 public:
  explicit WindowEnvironment(const char* versionOverride) : versionOverride_(versionOverride) {}

  void SetUp() override {
    // The override has to be in the environment before glutCreateWindow makes the context, or Mesa
    // does not see it.
    if (versionOverride_ != nullptr) setenv("MESA_GL_VERSION_OVERRIDE", versionOverride_, 1);
    // glutInit wants a writable argc and argv; a single program name is enough.
    int argc = 1;
    char name[] = "gl-test";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(kWindowSize, kWindowSize);
    if (glutCreateWindow("gl-test") == 0) throw std::runtime_error("cannot create window");
    record = new Orvelin::Base::OpenGL::ContextRecord;
    ASSERT_EQ(GLenum(GLEW_OK), record->Init());
  }

 private:
  const char* versionOverride_;
};

}  // namespace

void UseWindow(const char* glVersionOverride) {
  ::testing::AddGlobalTestEnvironment(new WindowEnvironment(glVersionOverride));
}

Orvelin::Base::OpenGL::ContextRecord& Record() { return *record; }

std::array<std::uint8_t, 4> DrawAndReadCentre() {
  // Clearing to transparent black means the centre pixel shows only what the current program drew.
  glViewport(0, 0, kWindowSize, kWindowSize);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  glFinish();
  std::array<std::uint8_t, 4> pixel{};
  // glFinish has completed the drawing, and the pixel is read from the back buffer, so no buffer
  // swap is needed.
  glReadBuffer(GL_BACK);
  glReadPixels(kWindowSize / 2, kWindowSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  return pixel;
}

}  // namespace GlTest
