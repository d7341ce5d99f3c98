# protocol: the constants of the controller's serial protocol (commands, errors, parameter
# identifiers, enumerations), header only. Interface library qivprotocol.
add_library(qivprotocol INTERFACE)
target_include_directories(qivprotocol INTERFACE ${CMAKE_CURRENT_LIST_DIR}/protocol)
