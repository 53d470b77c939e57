# GSPT level-of-detail model files (needs the GSPT model library).
if(TARGET gspt)
  target_sources(plant PRIVATE ${CMAKE_CURRENT_LIST_DIR}/GsptReader.cpp)
endif()
