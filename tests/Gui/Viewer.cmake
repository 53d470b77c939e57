# The viewer's logic through a recording window and scripted dialogs, and the program itself
# started under Xvfb.
arbor_test(viewer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ViewerTest.cpp
  LIBS viewer
  LABELS gl)

add_test(NAME arborview_end_to_end
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/end-to-end.sh $<TARGET_FILE:arborview> ${PROJECT_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/end-to-end.tmp)
set_tests_properties(arborview_end_to_end PROPERTIES LABELS gl TIMEOUT 120)

# The commands README.md documents, run as written on the shipped samples, and the failures it promises.
add_test(NAME readme_commands
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/readme-commands.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/readme-commands.tmp)
set_tests_properties(readme_commands PROPERTIES LABELS gl TIMEOUT 300)
