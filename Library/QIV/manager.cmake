# manager: the manager's side of the device library boundary (library binding and the
# text command lines). Static library qivmanager.
add_library(qivmanager STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/manager/QivMubWrapper.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/manager/QivStringProtocol.cpp)
target_include_directories(qivmanager PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/manager)
target_link_libraries(qivmanager PUBLIC interfacecodes qivprotocol qivlog zcommon ${CMAKE_DL_LIBS})
