# Plant model interface core.
arbor_test(plant_core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/InstanceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeshTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MipmapsTest.cpp
  LIBS plant)
