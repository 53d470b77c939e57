# 3dm reading layer (links only the layer, so it runs before the rest of `plant` stands).
arbor_test(rhino3dm_layer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Rhino3dmLayerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Rhino3dmCollectTest.cpp
  LIBS rhino3dm_layer Boost::boost)

# The fixtures are committed; tools/regen-3dm-fixtures.sh writes them anew by hand, never the build.

# The reader behind the format dispatcher; packages made with 7zz.
arbor_test(rhino3dm_reader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Rhino3dmReaderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
  LIBS plant)
target_include_directories(rhino3dm_reader_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
