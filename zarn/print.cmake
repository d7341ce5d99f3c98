# print: label printing after a recipe (label data table, gLabels merge, CUPS print). Part of
# the controller's library, whose recipe handler prints the label.
target_sources(zarnlogic PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/ProgramRunner.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LabelTable.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LabelPrograms.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uPrint.cpp)
