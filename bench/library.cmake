# library: Execute("3") round trips through the exports of libmub.so (loaded with dlopen) on the
# simulated controller (port 0) and against dcbsim on a pseudo-terminal.
add_executable(bench_mub ${CMAKE_CURRENT_LIST_DIR}/bench_mub.cpp)
target_link_libraries(bench_mub PRIVATE benchmark::benchmark Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(bench_mub PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_mub PRIVATE MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_mub mub dcbsim)
