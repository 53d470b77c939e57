# Entry names as the writers store them, and symbolic links, in packages made at test time.
arbor_test(assets_package_names
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackageNamesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Packages.cpp
  LIBS assets)
