# windows: the window units on the offscreen platform (one test program: Qt event loop, value
# entry, prompt dialog, main window with the logic on the simulated controller; each window
# saves a screenshot under the build folder's screenshots/), and the windowed zarn under Xvfb.
if(TARGET zarnwindows AND TARGET mub)
  zarn_test(test_ZarnWindows
    SOURCES
      ${PROJECT_SOURCE_DIR}/tests/common/test_QtEventLoop.cpp
      ${PROJECT_SOURCE_DIR}/tests/QIV/test_QivNumberEdit.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/test_FrmUserInteract.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/test_MainFrm.cpp
      ${PROJECT_SOURCE_DIR}/tests/WindowTestMain.cpp
    LIBS zarnwindows qivlink Qt6::Test
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 150)
  add_dependencies(test_ZarnWindows mub dcbsim)

  zarn_test(test_ZarnWindowedSmoke
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_ZarnWindowedSmoke.cpp
    LIBS zcommon
    PROPERTIES TIMEOUT 150)
  add_dependencies(test_ZarnWindowedSmoke zarn zarn-host mub)
endif()
