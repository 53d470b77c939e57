arbor_test(plant_bad_cast_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/BadCastTest.cpp LIBS plant)
