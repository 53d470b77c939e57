# The texture images one load shares between its reader runs and its readers (TXF, txfc, COLLADA,
# LIPF): decoded once, failures remembered, the decoded bytes held to a budget.
arbor_test(plant_image_share_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ImageShareTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlantTestFiles.cpp
  LIBS plant)
