# Plant model interface core: handles, mesh/surface/texture data, model record and dispatcher,
# level-of-detail selection, extension functions, textures with mipmaps, texture image loading.
target_sources(plant PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionFunctions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Handles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstanceMath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelOfDetail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mesh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mipmaps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ObjectIdCounter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Texture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextureImage.cpp)
