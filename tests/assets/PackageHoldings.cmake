# What one load holds of its packages, and requests through it against the same requests alone:
# memory within the budget and one entry in hand, a check then a load, links and damage, heads
# (7zz at test time).
arbor_test(assets_package_holdings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackageHoldingsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/Packages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackageEdits.cpp
  LIBS assets)
