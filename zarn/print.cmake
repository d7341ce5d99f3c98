# print: label printing after a recipe (label data table, gLabels merge, CUPS print). Part of
# the controller's library, whose recipe handler prints the label.
target_sources(zarnlogic PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/ProgramRunner.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LabelTable.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/LabelPrograms.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/uPrint.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PrintDialogLogic.cpp)

# The print dialog and the print page of the configuration window (Qt window units).
if(ZARN_WITH_WINDOWS)
  add_library(zarnprintwindows STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/PrintFrm.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/fraPrint.cpp)
  target_include_directories(zarnprintwindows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(zarnprintwindows PUBLIC zarnlogic Qt6::Widgets)
endif()
