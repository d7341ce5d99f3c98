# configuration: the logic of the configuration, canister and circuit windows on the manual
# event loop against the scripted device library.
if(TARGET zarnconfig AND TARGET scriptedmub)
  zarn_test(test_ConfigLogic
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispTestRoot.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/configuration/test_ConfigLogic.cpp
    LIBS zarnconfig ${CMAKE_DL_LIBS})
  target_compile_definitions(test_ConfigLogic PRIVATE SCRIPTED_MUB_FILE="$<TARGET_FILE:scriptedmub>")
  add_dependencies(test_ConfigLogic scriptedmub)
endif()
