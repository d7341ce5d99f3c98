# foundation: log files (QivLog, QivAsciiLog) and the manager's free log functions.
add_library(qivlog STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/QivLog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/QivAsciiLog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/QivLogFunctions.cpp)
target_include_directories(qivlog PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qivlog PUBLIC zcommon)
