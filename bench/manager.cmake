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
