# logic: command-file latency and idle CPU of the zarn program (a plain program: it measures a
# running process, not a function). Run: bench_logic [commands=50] [idle-seconds=60]
if(TARGET zarn AND TARGET mub)
  add_executable(bench_logic ${CMAKE_CURRENT_LIST_DIR}/bench_logic.cpp)
  target_compile_definitions(bench_logic PRIVATE ZARN_BENCH_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ZARN_BENCH_ZARN_FILE="$<TARGET_FILE:zarn>" ZARN_BENCH_MUB_FILE="$<TARGET_FILE:mub>")
  target_include_directories(bench_logic PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(bench_logic zarn mub)
endif()
