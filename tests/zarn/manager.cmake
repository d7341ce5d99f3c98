# manager: the dispenser facade against the scripted device library and against libmub.so
# on its simulated controller.
if(TARGET zarnmanager AND TARGET scriptedmub)
  zarn_test(test_ZarnDispenser
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_ZarnDispenser.cpp
    LIBS zarnmanager ${CMAKE_DL_LIBS})
  target_compile_definitions(test_ZarnDispenser PRIVATE
    SCRIPTED_MUB_FILE="$<TARGET_FILE:scriptedmub>")
  add_dependencies(test_ZarnDispenser scriptedmub)
  if(TARGET mub)
    target_compile_definitions(test_ZarnDispenser PRIVATE REAL_MUB_FILE="$<TARGET_FILE:mub>")
    add_dependencies(test_ZarnDispenser mub)
  endif()
endif()
