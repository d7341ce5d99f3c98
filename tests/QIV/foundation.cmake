# foundation: log files.
zarn_test(test_QivLog SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_QivLog.cpp LIBS qivlog)
