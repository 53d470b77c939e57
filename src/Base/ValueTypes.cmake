# Value types of the models: vectors, quantities, ranges, boxes, matrices, pixels and images.
# Header-only; listed so that IDEs show them with the target.
target_sources(base PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Math/Quantity.h
  ${CMAKE_CURRENT_LIST_DIR}/Math/Vector.h
  ${CMAKE_CURRENT_LIST_DIR}/Math/Range.h
  ${CMAKE_CURRENT_LIST_DIR}/Math/Matrix.h
  ${CMAKE_CURRENT_LIST_DIR}/Math/StoredVersion.h
  ${CMAKE_CURRENT_LIST_DIR}/Geometry/BoundingBox.h
  ${CMAKE_CURRENT_LIST_DIR}/Image/Pixel.h
  ${CMAKE_CURRENT_LIST_DIR}/Image/ImageLinear.h)
