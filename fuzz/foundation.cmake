# foundation: the ini layer (TIniFile/TMemIniFile on SimpleIni) through its text entry point.
add_executable(fuzz_ini_file ${CMAKE_CURRENT_LIST_DIR}/fuzz_ini_file.cpp)
target_link_libraries(fuzz_ini_file PRIVATE zcommon)
target_link_options(fuzz_ini_file PRIVATE -fsanitize=fuzzer)
