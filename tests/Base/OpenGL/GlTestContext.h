#pragma once
// A small GLUT window with a current GL context and GLEW record for the GL tests. The window is
// created by a test environment, so listing the tests needs no display.

#include <array>
#include <cstdint>

#include "Base/OpenGL/GlewContext.h"

namespace GlTest {

constexpr int kWindowSize = 32;

// Registers the environment; `glVersionOverride` (e.g. "1.5") asks Mesa for an older GL.
void UseWindow(const char* glVersionOverride = nullptr);

Orvelin::Base::OpenGL::ContextRecord& Record();

// Draws a quad over the whole window with the program in use and reads the centre pixel (RGBA).
std::array<std::uint8_t, 4> DrawAndReadCentre();

}  // namespace GlTest
