# configuration: the logic of the configuration, canister and circuit windows on the manual
# event loop against the scripted device library.
if(TARGET zarnconfig AND TARGET scriptedmub)
  zarn_test(test_ConfigLogic
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispTestRoot.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/configuration/test_ConfigLogic.cpp
    LIBS zarnconfig zarnlogicfacade ${CMAKE_DL_LIBS})
  target_compile_definitions(test_ConfigLogic PRIVATE SCRIPTED_MUB_FILE="$<TARGET_FILE:scriptedmub>")
  add_dependencies(test_ConfigLogic scriptedmub)
endif()

# The windows under the offscreen platform: against the scripted device library and, for the
# maintenance page, libmub.so with its in-library simulated controller. Screenshots of every
# page go to the build folder's screenshots/.
if(ZARN_WITH_WINDOWS AND TARGET zarnconfigwindows AND TARGET scriptedmub AND TARGET mub)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  zarn_test(test_ConfigWindows
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispTestRoot.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/configuration/test_ConfigWindows.cpp
    LIBS zarnconfigwindows zarnlogicfacade Qt6::Test ${CMAKE_DL_LIBS})
  target_compile_definitions(test_ConfigWindows PRIVATE
    SCRIPTED_MUB_FILE="$<TARGET_FILE:scriptedmub>" MUB_FILE="$<TARGET_FILE:mub>")
  add_dependencies(test_ConfigWindows scriptedmub mub)
endif()
