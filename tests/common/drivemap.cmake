# drivemap: drive letters of host paths to folders.
zarn_test(test_DriveMap SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_DriveMap.cpp LIBS zcommon)
