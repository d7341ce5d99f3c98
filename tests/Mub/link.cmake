# link: the controller parameter catalogue and the dispenser features.
zarn_test(test_QivParameter SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_QivParameter.cpp LIBS mubproto)
zarn_test(test_uDispenserConfiguration SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_uDispenserConfiguration.cpp LIBS mubfeatures)
