# library: text command lines against the device library's serial-number guard.
add_executable(fuzz_string_command ${CMAKE_CURRENT_LIST_DIR}/fuzz_string_command.cpp)
target_include_directories(fuzz_string_command PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fuzz_string_command PRIVATE mubcore)
target_link_options(fuzz_string_command PRIVATE -fsanitize=fuzzer)

# library: text commands through the library's rewriting rules.
add_executable(fuzz_command_rewrite ${CMAKE_CURRENT_LIST_DIR}/fuzz_command_rewrite.cpp)
target_link_libraries(fuzz_command_rewrite PRIVATE mubcore)
target_link_options(fuzz_command_rewrite PRIVATE -fsanitize=fuzzer)
