# 7z packages from 7zz's strongest settings on blocks of tens of MiB: slow.
arbor_test(assets_package_strongest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackageStrongestTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Packages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackageEdits.cpp
  LIBS assets LABELS slow)
