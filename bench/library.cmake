# library: Execute("3") round trips through the exports of libmub.so (loaded with dlopen) on the
# simulated controller (port 0) and against dcbsim on a pseudo-terminal.
add_executable(bench_mub ${CMAKE_CURRENT_LIST_DIR}/bench_mub.cpp)
target_link_libraries(bench_mub PRIVATE benchmark::benchmark Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(bench_mub PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_mub PRIVATE MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_mub mub dcbsim)

# The service window's parameter fill and sensor tick against dcbsim at 38400 baud, with the
# ratio of the measured time to the wire time of the bytes exchanged.
add_executable(bench_service ${CMAKE_CURRENT_LIST_DIR}/bench_service.cpp)
target_link_libraries(bench_service PRIVATE benchmark::benchmark mubcore)
target_include_directories(bench_service PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_service PRIVATE MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_service dcbsim)
# mubsoak: libmub.so (dlopen) against dcbsim at 38400 baud with damaged and lost replies; counts
# every answer as correct, a link error code or wrong. A plain program that prints counters.
add_executable(bench_mubsoak ${CMAKE_CURRENT_LIST_DIR}/bench_mubsoak.cpp)
target_link_libraries(bench_mubsoak PRIVATE ${CMAKE_DL_LIBS})
target_include_directories(bench_mubsoak PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_mubsoak PRIVATE MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_mubsoak mub dcbsim)
