# Reader of LIPF plant-skeleton documents: skeleton reading, mesh building over the skeleton
# mesh generator, and the skeleton extension functions.
target_sources(plant PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LipfModelData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LipfReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LipfSkeleton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LipfText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvMesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SkeletonExtensions.cpp)
