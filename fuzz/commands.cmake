# commands: host command files of every format through detection, readers, validation and dispatch.
add_executable(fuzz_command_file ${CMAKE_CURRENT_LIST_DIR}/fuzz_command_file.cpp)
target_link_libraries(fuzz_command_file PRIVATE zarncommands)
target_link_options(fuzz_command_file PRIVATE -fsanitize=fuzzer)
# readers: every reader straight past format detection (the first byte chooses it).
add_executable(fuzz_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_reader.cpp)
target_link_libraries(fuzz_reader PRIVATE zarncommands)
target_link_options(fuzz_reader PRIVATE -fsanitize=fuzzer)
# results: the result file written over what a host left under its name.
add_executable(fuzz_result_file ${CMAKE_CURRENT_LIST_DIR}/fuzz_result_file.cpp)
target_link_libraries(fuzz_result_file PRIVATE zarncommands)
target_link_options(fuzz_result_file PRIVATE -fsanitize=fuzzer)
