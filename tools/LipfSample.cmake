# Generator of LIPF plants: the shipped sample (samples/sample.lipf with its bark and leaf
# textures; regenerate with `build/tools/lipf-sample samples`) and the benchmark's large plant.
add_library(lipf_plant_generator STATIC ${CMAKE_CURRENT_LIST_DIR}/lipf/LipfPlantGenerator.cpp)
target_include_directories(lipf_plant_generator PUBLIC ${CMAKE_CURRENT_LIST_DIR}/lipf)
arbor_warnings(lipf_plant_generator)

add_executable(lipf-sample ${CMAKE_CURRENT_LIST_DIR}/lipf/LipfSampleMain.cpp)
target_link_libraries(lipf-sample PRIVATE lipf_plant_generator arbor::devil)
arbor_warnings(lipf-sample)
