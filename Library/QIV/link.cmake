# link: the controller link (byte channel, serial port, packets, command client, executor,
# parameter files, simulated controller). Static library qivlink.
# Byte channel, serial port and packets:
set(QIVLINK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/QivCommunication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QivSerial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QivBinary.cpp
)
# Command client, texts, executor, parameter files, simulated controller
# (list(APPEND QIVLINK_SOURCES ...) here):
list(APPEND QIVLINK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/QivText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QivClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QivAscii.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QivUpload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QivSerialDemo.cpp
)

add_library(qivlink STATIC ${QIVLINK_SOURCES})
target_include_directories(qivlink PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qivlink PUBLIC qivprotocol zcommon)

# dcbsim: the simulated controller served on a pseudo-terminal.
add_executable(dcbsim ${CMAKE_CURRENT_LIST_DIR}/tools/dcbsim.cpp)
target_link_libraries(dcbsim PRIVATE qivlink)
install(TARGETS dcbsim DESTINATION bin)
