# Gaussian-mixture clustering and the cluster levels of point trees.
arbor_test(gspt_clustering
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/GaussianMixtureTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClusterLevelTest.cpp
  LIBS gspt)
target_include_directories(gspt_clustering PRIVATE ${CMAKE_CURRENT_LIST_DIR})
