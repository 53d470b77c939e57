# Plant model interface core.
arbor_test(plant_core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ExtensionsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstanceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LevelOfDetailTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeshTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MipmapsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ModelTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TextureImageTest.cpp
  LIBS plant)
