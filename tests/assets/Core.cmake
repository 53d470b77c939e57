arbor_test(assets_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextConversionTest.cpp LIBS assets)
arbor_test(assets_sources SOURCES ${CMAKE_CURRENT_LIST_DIR}/SourcesTest.cpp LIBS assets)
arbor_test(assets_packages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackageTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Packages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackageEdits.cpp
  LIBS assets arbor::xerces)
arbor_test(assets_loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoaderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Packages.cpp
  LIBS assets)
