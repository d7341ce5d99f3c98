# Tests of the manager's settings and ini-backed base classes.
zarn_test(test_IniBasedBaseClasses SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_IniBasedBaseClasses.cpp LIBS zarnsettings)
zarn_test(test_ZarnSettings SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_ZarnSettings.cpp LIBS zarnsettings)
