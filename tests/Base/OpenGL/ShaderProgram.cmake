# Shader and program objects against a real GL context (Xvfb with Mesa).
arbor_test(base_gl_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlTestContext.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ShaderProgramTest.cpp
  LIBS base_gl GLUT::GLUT
  LABELS gl)
# The same objects when the driver offers only OpenGL 1.5.
arbor_test(base_gl_old_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlTestContext.cpp
          ${CMAKE_CURRENT_LIST_DIR}/OldGlTest.cpp
  LIBS base_gl GLUT::GLUT
  LABELS gl)
