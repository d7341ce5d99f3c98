# sessions: calibration measurement sessions and their files (zarnsessions, on the model);
# the session export and the logic of the calibration page and the session details window
# (zarncalibration, on the dispensing operations).
add_library(zarnsessions STATIC ${CMAKE_CURRENT_SOURCE_DIR}/sessions/MeasurementSessionMgr.cpp)
target_include_directories(zarnsessions PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/sessions)
target_link_libraries(zarnsessions PUBLIC zarnmodel zarnsettings interfacecodes qivunits qivlog zcommon)

if(TARGET zarndispensing)
  add_library(zarncalibration STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/calibration/uExportSessionToCSV.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/calibration/CalibrationPageLogic.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/calibration/MeasurementSessionDetailsLogic.cpp)
  target_include_directories(zarncalibration PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/calibration)
  target_link_libraries(zarncalibration PUBLIC zarndispensing zarnsessions)
endif()

# The calibration page frame, the session details window and the session picture (Qt 6).
if(ZARN_WITH_WINDOWS AND TARGET zarncalibration)
  add_library(zarncalibwindows STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/calibwindows/FSessionCurve.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/calibwindows/FMeasurementSessionDetails.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/calibwindows/fraCalibratieSettings.cpp)
  target_include_directories(zarncalibwindows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/calibwindows)
  target_link_libraries(zarncalibwindows PUBLIC zarncalibration Qt6::Widgets)
endif()
