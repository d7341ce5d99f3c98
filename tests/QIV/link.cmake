# link: the controller link.
# Byte channel, serial port and packets:
zarn_test(test_QivBinary SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_QivBinary.cpp LIBS qivlink)
zarn_test(test_QivTraffic SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_QivTraffic.cpp LIBS qivlink)
zarn_test(test_QivSerial SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_QivSerial.cpp LIBS qivlink)
# Command client, texts, executor, parameter files, simulated controller:
zarn_test(test_QivClient SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_QivClient.cpp LIBS qivlink)
zarn_test(test_QivSerialDemo SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_QivSerialDemo.cpp LIBS qivlink)
zarn_test(test_QivUpload SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_QivUpload.cpp LIBS qivlink)
zarn_test(test_dcbsim SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dcbsim.cpp LIBS qivlink)
add_dependencies(test_dcbsim dcbsim)
