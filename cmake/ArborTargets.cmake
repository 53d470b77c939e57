# Helpers shared by every folder's CMakeLists.txt.

# Warnings for our own code only (generated and third-party code is compiled without them).
function(arbor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# arbor_library(name STATIC|SHARED SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Headers are included from src/, e.g. #include "assets/File.h".
function(arbor_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  arbor_warnings(${name})
endfunction()

# arbor_test(name SOURCES ... LIBS ... [LABELS unit|gl|slow ...])
# One GoogleTest executable; its cases are discovered into CTest with the given labels
# (default: unit). Tests run with the source tree's tests/fixtures folder in ARBOR_FIXTURES
# and a scratch folder per executable in ARBOR_TEST_TMP. The cases of one executable share that
# folder, so CTest runs them one after the other (a resource lock); executables run in parallel.
function(arbor_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # tests/ itself, for the helpers every folder shares (common/...).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ARBOR_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    ARBOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ARBOR_TEST_TMP="${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp")
  arbor_warnings(${name})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${ARG_LABELS}" RESOURCE_LOCK ${name}
    DISCOVERY_TIMEOUT 60)
endfunction()

# arbor_benchmark(name SOURCES ... LIBS ...)
function(arbor_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE
    ARBOR_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    ARBOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  arbor_warnings(${name})
endfunction()

# Folders that several pieces of work share (src/assets, src/Base, src/plant, every tests/ folder)
# keep each piece's source and test lists in a *.cmake file of its own below the folder; this
# includes them all, in a fixed (sorted) order.
macro(arbor_include_parts)
  file(GLOB_RECURSE _arbor_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _arbor_parts)
  foreach(_arbor_part IN LISTS _arbor_parts)
    include(${_arbor_part})
  endforeach()
endmacro()

# A static library whose sources come from the parts files of its folder (target_sources).
function(arbor_shared_folder_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
  arbor_warnings(${name})
endfunction()

# Gives a library that no part has filled yet one empty source, so the tree configures.
function(arbor_ensure_sources name)
  get_target_property(_sources ${name} SOURCES)
  if(NOT _sources)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// no sources yet\n")
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
endfunction()
