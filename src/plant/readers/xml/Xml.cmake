# XML document access shared by the XML-based model readers, and the budgeted parser behind it.
target_sources(plant PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BudgetedDomParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlDocument.cpp)
