# Tests of the interface codes and their message files.
zarn_test(test_InterfaceCodes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_InterfaceCodes.cpp LIBS interfacecodes)
