# The texture images one load shares between its reader runs and its readers (TXF, txfc, COLLADA,
# LIPF): decoded once, failures remembered, the decoded bytes held to a budget; package entries told
# by their first bytes (packages from 7zz at test time).
arbor_test(plant_image_share_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImageShareTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/Packages.cpp
    ${PROJECT_SOURCE_DIR}/tests/assets/PackageEdits.cpp
  LIBS plant)
target_include_directories(plant_image_share_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/assets)
