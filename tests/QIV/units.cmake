# units: units of measure and locale number texts.
zarn_test(test_QivUnits SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_QivUnits.cpp LIBS qivunits)
