# library: libmub.so through dlopen (as the manager loads it), the serial path against dcbsim on
# a pseudo-terminal, and the dispenser core with the manual event loop.
zarn_test(test_Mub SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_Mub.cpp LIBS ${CMAKE_DL_LIBS})
add_dependencies(test_Mub mub mubctl)
target_compile_definitions(test_Mub PRIVATE MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
if(ZARN_WITH_WINDOWS)
  target_compile_definitions(test_Mub PRIVATE MUB_TEST_WITH_WINDOWS)
endif()

zarn_test(test_MubSerial SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_MubSerial.cpp LIBS ${CMAKE_DL_LIBS})
add_dependencies(test_MubSerial mub dcbsim)
target_compile_definitions(test_MubSerial PRIVATE MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")

zarn_test(test_Dispenser SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_Dispenser.cpp LIBS mubcore)

# The service window's logic, headless on the scripted simulated controller.
zarn_test(test_ServiceLogic SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ServiceLogic.cpp LIBS mubcore)
add_dependencies(test_ServiceLogic dcbsim)
target_compile_definitions(test_ServiceLogic PRIVATE MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")

# The library's windows under the offscreen platform (screenshots under screenshots/).
if(ZARN_WITH_WINDOWS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  zarn_test(test_ServiceFrm SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ServiceFrm.cpp LIBS mubwindows Qt6::Test)
  target_compile_definitions(test_ServiceFrm PRIVATE MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
if(ZARN_WITH_WINDOWS)
  # The export from a program that has no toolkit application of its own (through dlopen).
  zarn_test(test_ServiceExport SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_ServiceExport.cpp LIBS Qt6::Widgets ${CMAKE_DL_LIBS})
  add_dependencies(test_ServiceExport mub)
  target_compile_definitions(test_ServiceExport PRIVATE MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
# mubctl opens the service window on a real X server.
find_program(XVFB_RUN xvfb-run)
find_program(XWININFO xwininfo)  # x11-utils: the smoke test looks for the window with it
if(ZARN_WITH_WINDOWS AND XVFB_RUN AND XWININFO)
  add_test(NAME mubctl_service_xvfb
    COMMAND ${XVFB_RUN} -a ${CMAKE_CURRENT_LIST_DIR}/mubctl_service_smoke.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(mubctl_service_xvfb PROPERTIES TIMEOUT 60 ENVIRONMENT "QT_QPA_PLATFORM=")
endif()

zarn_test(test_CommandRewriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_CommandRewriter.cpp LIBS mubcore)
