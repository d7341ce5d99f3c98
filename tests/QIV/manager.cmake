# manager: the manager's library binding, tested against a scripted stand-in library.
if(TARGET qivmanager)
  # A shared library with the device library's eight exports whose answers the test scripts.
  add_library(scriptedmub SHARED ${CMAKE_CURRENT_SOURCE_DIR}/scriptedmub/ScriptedMub.cpp)
  set_target_properties(scriptedmub PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/scriptedmub)

  zarn_test(test_QivMubWrapper
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_QivMubWrapper.cpp
    LIBS qivmanager ${CMAKE_DL_LIBS})
  target_include_directories(test_QivMubWrapper PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(test_QivMubWrapper PRIVATE
    SCRIPTED_MUB_FILE="$<TARGET_FILE:scriptedmub>")
  add_dependencies(test_QivMubWrapper scriptedmub)

  zarn_test(test_QivStringProtocol
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_QivStringProtocol.cpp
    LIBS qivmanager)
endif()
