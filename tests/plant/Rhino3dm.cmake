# 3dm reading layer (links only the layer, so it runs before the rest of `plant` stands).
arbor_test(rhino3dm_layer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Rhino3dmLayerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Rhino3dmCollectTest.cpp
  LIBS rhino3dm_layer Boost::boost)
