# link: the packet layer's receive and verify path.
add_executable(fuzz_binary_receive
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_binary_receive.cpp
  ${PROJECT_SOURCE_DIR}/Library/QIV/link/QivBinary.cpp
  ${PROJECT_SOURCE_DIR}/Library/QIV/link/QivCommunication.cpp)
target_include_directories(fuzz_binary_receive PRIVATE ${PROJECT_SOURCE_DIR}/Library/QIV/link
  ${PROJECT_SOURCE_DIR}/Library/QIV/protocol ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fuzz_binary_receive PRIVATE zcommon)
target_link_options(fuzz_binary_receive PRIVATE -fsanitize=fuzzer)
# link: parameter files, as the simulated board's own set and uploaded into a simulated board.
add_executable(fuzz_parameter_file ${CMAKE_CURRENT_LIST_DIR}/fuzz_parameter_file.cpp)
target_link_libraries(fuzz_parameter_file PRIVATE qivlink)
target_link_options(fuzz_parameter_file PRIVATE -fsanitize=fuzzer)
