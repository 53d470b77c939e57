# Text conversions, byte sources, the Loader with its name resolution, and 7z packages.
target_sources(assets PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TextConversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HashKey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sources/Memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sources/FileSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sources/Archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sources/ArchiveHeader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sources/Listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sources/NameIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sources/PackageDirectory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sources/PackagePass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoaderImpl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PackageSession.cpp)
target_link_libraries(assets PUBLIC arbor::icu PRIVATE arbor::archive arbor::cryptopp lzma)
