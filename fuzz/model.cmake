# model: the levels file of the canister list (read, refused or saved back).
add_executable(fuzz_levels_file ${CMAKE_CURRENT_LIST_DIR}/fuzz_levels_file.cpp)
target_link_libraries(fuzz_levels_file PRIVATE zarnmodel)
target_link_options(fuzz_levels_file PRIVATE -fsanitize=fuzzer)
