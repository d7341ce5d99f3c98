# dispensing: an 18-colorant recipe through the controller, the operation classes, the facade and
# libmub.so on its simulated controller, as a ratio to the simulated controller's own times.
if(TARGET zarndispensing AND TARGET mub AND TARGET qivlink)
  add_executable(bench_dispensing ${CMAKE_CURRENT_LIST_DIR}/bench_dispensing.cpp)
  target_link_libraries(bench_dispensing PRIVATE zarndispensing zarnlogicfacade qivlink benchmark::benchmark Threads::Threads)
  target_compile_definitions(bench_dispensing PRIVATE
    ZARN_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZARN_BENCH_MUB_FILE="$<TARGET_FILE:mub>")
  target_include_directories(bench_dispensing PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_dispensing mub)
endif()

# The recipe journal's cost per stroke against one short stroke on dcbsim at 38400 baud.
if(TARGET zarndispensing AND TARGET mub AND TARGET dcbsim)
  add_executable(bench_journal ${CMAKE_CURRENT_LIST_DIR}/bench_journal.cpp)
  target_link_libraries(bench_journal PRIVATE zarndispensing benchmark::benchmark Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(bench_journal PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(bench_journal PRIVATE MUB_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench_journal mub dcbsim)
endif()
