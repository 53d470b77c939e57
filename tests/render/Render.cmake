# The instance set (no GL) and the renderer against Mesa under Xvfb: with the driver's full
# OpenGL, with OpenGL 1.5 (fixed-function pipeline) and with 1.4 (refused).
set(_render_test_dir ${CMAKE_CURRENT_LIST_DIR})
set(_gl_context ${PROJECT_SOURCE_DIR}/tests/Base/OpenGL/GlTestContext.cpp)
# In-memory models over the plant tests' reader table.
set(_test_models ${_render_test_dir}/TestModels.cpp ${PROJECT_SOURCE_DIR}/tests/plant/PlantTestFiles.cpp)

arbor_test(render_test
  SOURCES ${_render_test_dir}/RendererTest.cpp ${_test_models} ${_gl_context}
  LIBS render GLUT::GLUT
  LABELS gl)
arbor_test(render_gl15_test
  SOURCES ${_render_test_dir}/RendererTest.cpp ${_test_models} ${_gl_context}
  LIBS render GLUT::GLUT
  LABELS gl)
target_compile_definitions(render_gl15_test PRIVATE ARBOR_GL_VERSION="1.5")
arbor_test(render_gl14_test
  SOURCES ${_render_test_dir}/OldGlTest.cpp ${_gl_context}
  LIBS render GLUT::GLUT
  LABELS gl)
arbor_test(instance_set_test
  SOURCES ${_render_test_dir}/InstanceSetTest.cpp ${_test_models}
  LIBS render
  LABELS gl)
foreach(_t render_test render_gl15_test instance_set_test)
  target_include_directories(${_t} PRIVATE ${PROJECT_SOURCE_DIR}/tests/plant)
endforeach()
