# Reader of COLLADA documents: scene graph walk, references between elements, number reading,
# sources and their accessors, primitive elements and their corner keys, material groups and their
# look, meshes placed with their bindings within the budgets, the count of elements not read, the
# reader.
target_sources(plant PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ColladaCornerKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColladaGeometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColladaMaterials.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColladaNumberCursor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColladaPrimitives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColladaReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColladaReferences.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColladaScene.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColladaSkipped.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColladaSources.cpp)
