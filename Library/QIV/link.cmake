# link: the controller link (byte channel, serial port, packets, command client, executor,
# parameter files, simulated controller). Static library qivlink.
# Byte channel, serial port and packets:
set(QIVLINK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/link/QivCommunication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link/QivSerial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link/QivBinary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link/QivTraffic.cpp
)
# Command client, texts, executor, parameter files, simulated controller
# (list(APPEND QIVLINK_SOURCES ...) here):
list(APPEND QIVLINK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/link/QivText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link/QivClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link/QivAscii.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link/QivUpload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link/QivSerialDemo.cpp
)

add_library(qivlink STATIC ${QIVLINK_SOURCES})
target_include_directories(qivlink PUBLIC ${CMAKE_CURRENT_LIST_DIR}/link)
target_link_libraries(qivlink PUBLIC qivprotocol zcommon)

# dcbsim: the simulated controller served on a pseudo-terminal.
add_executable(dcbsim ${CMAKE_CURRENT_LIST_DIR}/tools/dcbsim.cpp)
target_link_libraries(dcbsim PRIVATE qivlink)
install(TARGETS dcbsim DESTINATION bin)
