# logic: the controller (command-file loop, process bracket, error handling, command handlers)
# and the prompt dialog's logic. Static library zarnlogic; programs zarn and zarn-host.
add_library(zarnlogic STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/logic/UserInteract.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/logic/ZarnMachine.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/logic/ZarnLogic.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/logic/CommandWatch.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/logic/ZarnCommandHandlers.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/logic/ZarnTermination.cpp)
target_include_directories(zarnlogic PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/logic)
target_link_libraries(zarnlogic PUBLIC zarncommands zarnmodel zarnsettings interfacecodes qivlog zcommon Threads::Threads)

# The single-instance lock and the local socket between instances of the program (static
# library zarninstance, used by the program and its main window).
add_library(zarninstance STATIC ${CMAKE_CURRENT_SOURCE_DIR}/instance/ZarnInstance.cpp)
target_include_directories(zarninstance PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/instance)
target_link_libraries(zarninstance PUBLIC qivlog zcommon Threads::Threads)

# The machine behind the controller: the dispenser facade (when its layer is part of the build).
if(TARGET zarnmanager)
  add_library(zarnlogicfacade STATIC ${CMAKE_CURRENT_SOURCE_DIR}/logicfacade/ZarnFacadeMachine.cpp)
  target_include_directories(zarnlogicfacade PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/logicfacade)
  target_link_libraries(zarnlogicfacade PUBLIC zarnlogic zarnmanager)

  add_executable(zarn ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  # The dispensing operations, when their area is part of the build (defined after this one).
  target_link_libraries(zarn PRIVATE zarnlogicfacade zarninstance Threads::Threads $<TARGET_NAME_IF_EXISTS:zarndispensing>)
  target_compile_definitions(zarn PRIVATE $<$<TARGET_EXISTS:zarndispensing>:ZARN_HAVE_DISPENSING=1>)
  set_target_properties(zarn PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  install(TARGETS zarn DESTINATION Zarn)
endif()

# The host's side of the exchange, for integrators, tests and the demo.
add_executable(zarn-host ${CMAKE_CURRENT_SOURCE_DIR}/tools/zarn-host.cpp)
target_link_libraries(zarn-host PRIVATE zcommon interfacecodes)
set_target_properties(zarn-host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
install(TARGETS zarn-host DESTINATION bin)
