# 7z packages of several blocks, from a pipe and over updates, as 7zz writes them.
arbor_test(assets_package_runs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackageRunsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Packages.cpp
  LIBS assets)
