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

# zarn_test(<name> SOURCES <files...> LIBS <targets...> [PROPERTIES <test properties...>]): one
# GoogleTest executable, registered with CTest test by test (each test with the properties). Tests find the source and build folders in the
# environment variables ZARN_SOURCE_DIR and ZARN_BINARY_DIR (tests/TestEnv.cpp).
function(zarn_test name)
  cmake_parse_arguments(ZT "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ZT_SOURCES} ${PROJECT_SOURCE_DIR}/tests/TestEnv.cpp)
  target_compile_definitions(${name} PRIVATE
    ZARN_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZARN_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ZT_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(_props)
  if(ZT_PROPERTIES)
    set(_props PROPERTIES ${ZT_PROPERTIES})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    ${_props})
endfunction()
