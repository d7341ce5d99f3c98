# foundation: log files (QivLog, QivAsciiLog) and the manager's free log functions.
add_library(qivlog STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/log/QivLog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/log/QivAsciiLog.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/log/QivLogFunctions.cpp)
target_include_directories(qivlog PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/log)
target_link_libraries(qivlog PUBLIC zcommon)
