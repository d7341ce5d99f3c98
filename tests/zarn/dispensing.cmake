# dispensing: the operation classes on the manual event loop against the scripted device
# library, and end to end with zarn, zarn-host and the simulated controller.
if(TARGET zarndispensing AND TARGET scriptedmub)
  zarn_test(test_DispOperations
    SOURCES
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispTestRoot.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/test_DispDispenseCanister.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/test_DispDispenseRecipe.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/test_DispMaintenance.cpp
    LIBS zarndispensing zarnlogicfacade ${CMAKE_DL_LIBS})
  target_compile_definitions(test_DispOperations PRIVATE SCRIPTED_MUB_FILE="$<TARGET_FILE:scriptedmub>")
  add_dependencies(test_DispOperations scriptedmub)
endif()

# End to end: the zarn program (with the dispensing operations), zarn-host and libmub.so on its
# simulated controller.
if(TARGET zarndispensing AND TARGET zarn AND TARGET zarn-host AND TARGET mub AND TARGET qivlink)
  zarn_test(test_DispEndToEnd
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/test_DispEndToEnd.cpp
    LIBS zarnmodel zarnmanager qivlink)
  add_dependencies(test_DispEndToEnd zarn zarn-host mub)
endif()

# The recipe journal on its own: text, steps on disk, recovery against a canister list.
if(TARGET zarndispensing)
  zarn_test(test_DispenseJournal
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/test_DispenseJournal.cpp
    LIBS zarndispensing)
endif()

# kill -9 of zarn at each point of a recipe on dcbsim, and the restart.
if(TARGET zarndispensing AND TARGET zarn AND TARGET zarn-host AND TARGET mub AND TARGET dcbsim AND TARGET qivlink)
  zarn_test(test_ZarnInterruptedRecipe
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/test_ZarnInterruptedRecipe.cpp
    LIBS zarndispensing qivlink)
  add_dependencies(test_ZarnInterruptedRecipe zarn zarn-host mub dcbsim)
endif()
