# print: the label row and table, the print job against recording stand-ins of gLabels and CUPS
# (and once the real gLabels batch program), and the program runner.
zarn_test(test_uPrint SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_uPrint.cpp LIBS zarnlogic)
# The print dialog and the print page under QT_QPA_PLATFORM=offscreen, with screenshots.
if(TARGET zarnprintwindows)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  zarn_test(test_PrintWindows SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_PrintWindows.cpp
    LIBS zarnprintwindows Qt6::Test)
endif()
