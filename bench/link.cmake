# link: cost of a request/reply exchange of the packet layer.
add_executable(bench_link ${CMAKE_CURRENT_LIST_DIR}/bench_link.cpp)
target_link_libraries(bench_link PRIVATE qivlink benchmark::benchmark Threads::Threads)
# GET_STATUS and a full parameter download against dcbsim on a pseudo-terminal, as ratios
# to the wire time:
add_executable(bench_dcbsim ${CMAKE_CURRENT_LIST_DIR}/bench_dcbsim.cpp)
target_link_libraries(bench_dcbsim PRIVATE qivlink benchmark::benchmark Threads::Threads)
target_include_directories(bench_dcbsim PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_dcbsim PRIVATE ZARN_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_dcbsim dcbsim)
