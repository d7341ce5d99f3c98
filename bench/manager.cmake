# manager: one command from the dispenser facade through libmub.so to the simulated
# controller and back (stroke, status query, parameter read).
if(TARGET zarnmanager AND TARGET mub)
  add_executable(bench_manager ${CMAKE_CURRENT_LIST_DIR}/bench_manager.cpp)
  target_link_libraries(bench_manager PRIVATE zarnmanager benchmark::benchmark Threads::Threads)
  target_compile_definitions(bench_manager PRIVATE
    ZARN_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZARN_BENCH_MUB_FILE="$<TARGET_FILE:mub>")
  target_include_directories(bench_manager PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_manager mub)
endif()

# Fault soak of the whole chain (zarn, libmub.so, dcbsim on a pseudo-terminal, zarn-host): a
# plain program that prints counters; not run by ctest.
if(TARGET zarn AND TARGET mub AND TARGET dcbsim)
  add_executable(bench_faultsoak ${CMAKE_CURRENT_LIST_DIR}/bench_faultsoak.cpp)
  target_link_libraries(bench_faultsoak PRIVATE zcommon Threads::Threads)
  target_compile_definitions(bench_faultsoak PRIVATE
    ZARN_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZARN_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}"
    MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_include_directories(bench_faultsoak PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_faultsoak zarn zarn-host mub dcbsim)
endif()

# Command pickup of the whole manager: time from a host's command file to its result, commands
# per second written back to back, and the idle manager's processor time. A plain program that
# prints figures; not run by ctest.
if(TARGET zarn AND TARGET mub)
  add_executable(bench_pickup ${CMAKE_CURRENT_LIST_DIR}/bench_pickup.cpp)
  target_link_libraries(bench_pickup PRIVATE zcommon Threads::Threads)
  target_compile_definitions(bench_pickup PRIVATE
    ZARN_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZARN_BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZARN_BENCH_MUB_FILE="$<TARGET_FILE:mub>")
  target_include_directories(bench_pickup PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_pickup zarn mub)
endif()
