arbor_test(assets_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextConversionTest.cpp LIBS assets)
arbor_test(assets_sources SOURCES ${CMAKE_CURRENT_LIST_DIR}/SourcesTest.cpp LIBS assets)
