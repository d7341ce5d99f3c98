# Small helpers shared by the folder CMake files.

# zarn_include_areas(<area>...): each area of a folder lives in <area>.cmake,
# owned by the piece of work that builds it; missing areas are skipped.
macro(zarn_include_areas)
  foreach(_area ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_area}.cmake)
      include(${CMAKE_CURRENT_SOURCE_DIR}/${_area}.cmake)
    endif()
  endforeach()
endmacro()

# zarn_test(<name> SOURCES <files...> LIBS <targets...>): one GoogleTest executable,
# registered with CTest test by test. Tests run with the test source folder and a
# fresh scratch folder available as environment variables.
function(zarn_test name)
  cmake_parse_arguments(ZT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ZT_SOURCES})
  target_link_libraries(${name} PRIVATE ${ZT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ZARN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZARN_BINARY_DIR=${CMAKE_BINARY_DIR}"
    TEST_PREFIX "${name}.")
endfunction()
