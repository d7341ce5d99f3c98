# foundation: ini files, formatter, dates, folder utilities, event loop.
zarn_test(test_IniFile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_IniFile.cpp LIBS zcommon)
zarn_test(test_Format SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_Format.cpp LIBS zcommon)
zarn_test(test_DateTime SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_DateTime.cpp LIBS zcommon)
zarn_test(test_EventLoop SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_EventLoop.cpp LIBS zcommon)
zarn_test(test_OneTimeLogin SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_OneTimeLogin.cpp LIBS zcommon)
zarn_test(test_OrvaneUtils SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_OrvaneUtils.cpp LIBS zcommon)
zarn_test(test_FileReplace SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_FileReplace.cpp LIBS zcommon)
zarn_test(test_FolderWatch SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_FolderWatch.cpp LIBS zcommon)
