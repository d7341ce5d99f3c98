# logic: the controller's loop on the manual event loop, the prompt dialog's logic, and the
# zarn program end to end through files on a temporary installation root.
zarn_test(test_UserInteract SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_UserInteract.cpp LIBS zarnlogic)
zarn_test(test_ZarnLogic SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_ZarnLogic.cpp LIBS zarnlogic)
if(TARGET zarn AND TARGET mub)
  zarn_test(test_ZarnEndToEnd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_ZarnEndToEnd.cpp LIBS zcommon)
  add_dependencies(test_ZarnEndToEnd zarn zarn-host mub)
  # Recipes reach the machine only when the dispensing operations are linked into zarn.
  target_compile_definitions(test_ZarnEndToEnd PRIVATE $<$<TARGET_EXISTS:zarndispensing>:ZARN_HAVE_DISPENSING=1>)
endif()
zarn_test(test_ZarnInstance SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_ZarnInstance.cpp
  LIBS zarninstance zarnlogic Threads::Threads)

# The zarn program on dcbsim over a pseudo-terminal, with the line made to fail.
if(TARGET zarn AND TARGET mub AND TARGET dcbsim)
  zarn_test(test_ZarnLineFaults SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_ZarnLineFaults.cpp LIBS zcommon)
  add_dependencies(test_ZarnLineFaults zarn zarn-host mub dcbsim)
endif()

# The whole station on a paced serial line: zarn, libmub.so, COM3 mapped to dcbsim.
if(TARGET zarn AND TARGET zarn-host AND TARGET mub AND TARGET dcbsim AND TARGET zarndispensing AND TARGET qivlink)
  zarn_test(test_ZarnSerialPath SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_ZarnSerialPath.cpp LIBS zcommon qivlink)
  add_dependencies(test_ZarnSerialPath zarn zarn-host mub dcbsim)
endif()
