# One load's package session: entries in any order, heads, packages that change (7zz at test time).
arbor_test(assets_package_session
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackageSessionTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Packages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackageEdits.cpp
  LIBS assets)
