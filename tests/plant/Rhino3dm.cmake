# 3dm reading layer (links only the layer, so it runs before the rest of `plant` stands).
arbor_test(rhino3dm_layer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Rhino3dmLayerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Rhino3dmCollectTest.cpp
  LIBS rhino3dm_layer Boost::boost)

# Fixtures are written anew by the rhino3dm package where node is present (see the script).
set(_rhino3dm_fixtures ${PROJECT_SOURCE_DIR}/tests/fixtures/3dm)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/rhino3dm_fixtures.stamp
  COMMAND bash ${PROJECT_SOURCE_DIR}/tools/regen-3dm-fixtures.sh ${CMAKE_CURRENT_BINARY_DIR}/rhino3dm_fixtures.stamp
  DEPENDS ${_rhino3dm_fixtures}/gen.js ${_rhino3dm_fixtures}/package-lock.json
  COMMENT "3dm fixtures")
add_custom_target(rhino3dm_fixtures DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/rhino3dm_fixtures.stamp)
add_dependencies(rhino3dm_layer_test rhino3dm_fixtures)

# The reader behind the format dispatcher.
arbor_test(rhino3dm_reader_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Rhino3dmReaderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
  LIBS plant)
add_dependencies(rhino3dm_reader_test rhino3dm_fixtures)
