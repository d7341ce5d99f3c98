# backup: the backup tool's archive against zip -r, and the time to skip a silent port.
add_executable(bench_backup ${CMAKE_CURRENT_LIST_DIR}/bench_backup.cpp)
target_link_libraries(bench_backup PRIVATE yorbexcore Threads::Threads)
target_include_directories(bench_backup PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_backup PRIVATE ZARN_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_backup dcbsim yorbex)
