# XML document access shared by the XML-based model readers: the budgeted parser behind it, and
# the share that hands one load's parse from the format checks to the reader.
target_sources(plant PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BudgetedDomParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlDocumentShare.cpp)
