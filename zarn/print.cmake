# print: label printing after a recipe (label data table, gLabels merge, CUPS print). Part of
# the controller's library, whose recipe handler prints the label.
target_sources(zarnlogic PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/print/ProgramRunner.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/print/LabelTable.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/print/LabelPrograms.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/print/uPrint.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/print/PrintDialogLogic.cpp)
target_include_directories(zarnlogic PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/print)

# The print dialog and the print page of the configuration window (Qt window units).
if(ZARN_WITH_WINDOWS)
  add_library(zarnprintwindows STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/printwindows/PrintFrm.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/printwindows/fraPrint.cpp)
  target_include_directories(zarnprintwindows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/printwindows)
  target_link_libraries(zarnprintwindows PUBLIC zarnlogic Qt6::Widgets)
endif()
