# print: the label row and table, the print job against recording stand-ins of gLabels and CUPS
# (and once the real gLabels batch program), and the program runner.
zarn_test(test_uPrint SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_uPrint.cpp LIBS zarnlogic)
