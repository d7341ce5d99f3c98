# sessions: measurement sessions and their files; the calibration run on the manual event loop
# against the scripted device library.
zarn_test(test_MeasurementSessionMgr
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/test_MeasurementSessionMgr.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispTestRoot.cpp
  LIBS zarnsessions)

if(TARGET zarncalibration AND TARGET scriptedmub)
  zarn_test(test_DispCalibrate
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispTestRoot.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/test_DispCalibrate.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/test_SessionExport.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/test_CalibrationPageLogic.cpp
    LIBS zarncalibration zarnlogicfacade ${CMAKE_DL_LIBS})
  target_compile_definitions(test_DispCalibrate PRIVATE SCRIPTED_MUB_FILE="$<TARGET_FILE:scriptedmub>")
  add_dependencies(test_DispCalibrate scriptedmub)
endif()

# The calibration page and the details window under the offscreen platform (screenshots under
# the build folder's screenshots/).
if(TARGET zarncalibwindows AND TARGET scriptedmub)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  zarn_test(test_CalibrationWindows
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispTestRoot.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/test_CalibrationWindows.cpp
    LIBS zarncalibwindows zarnlogicfacade Qt6::Test ${CMAKE_DL_LIBS})
  target_compile_definitions(test_CalibrationWindows PRIVATE SCRIPTED_MUB_FILE="$<TARGET_FILE:scriptedmub>")
  add_dependencies(test_CalibrationWindows scriptedmub)
endif()
