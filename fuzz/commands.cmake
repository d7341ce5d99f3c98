# commands: host command files of every format through detection, readers, validation and dispatch.
add_executable(fuzz_command_file ${CMAKE_CURRENT_LIST_DIR}/fuzz_command_file.cpp)
target_link_libraries(fuzz_command_file PRIVATE zarncommands)
target_link_options(fuzz_command_file PRIVATE -fsanitize=fuzzer)
