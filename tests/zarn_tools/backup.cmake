# backup: the backup tool yorbex (file search, table, archive, collection, command line, window).
zarn_test(test_FileList SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_FileList.cpp LIBS yorbexcore)
zarn_test(test_uDispenserApplications SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_uDispenserApplications.cpp LIBS yorbexcore)
zarn_test(test_uBackupToZip SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_uBackupToZip.cpp LIBS yorbexcore)
zarn_test(test_uBackupLogAction SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_uBackupLogAction.cpp LIBS yorbexcore)
add_dependencies(test_uBackupLogAction dcbsim)
zarn_test(test_YorbexLogic SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_YorbexLogic.cpp LIBS yorbexcore)
zarn_test(test_yorbex SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_yorbex.cpp LIBS yorbexcore)
add_dependencies(test_yorbex yorbex dcbsim)
