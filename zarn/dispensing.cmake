# dispensing: the operation classes (recipe and canister dispensing, table moves, cleaning,
# filling, emptying), the maintenance programs and the controller's operations over them.
# Static library zarndispensing; it builds on the controller and the facade (reached through the
# controller's machine interface), so the programs link it and hand TDispensingOperations to
# the controller.
if(TARGET zarnmanager)
  add_library(zarndispensing STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispHelpers.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispMoveDispenser.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispCleanPump.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispDispenseCanister.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispDispenseRecipe.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispFillCanister.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispEmptyCanister.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispensingOperations.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/MaintenancePrograms.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/uCanUtils.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/CanInfo.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispCalibrate.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dispensing/DispenseJournal.cpp)
  target_include_directories(zarndispensing PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/dispensing)
  target_link_libraries(zarndispensing PUBLIC zarnlogic zarnmanager zarncommands zarnmodel zarnsettings zarnsessions)
endif()
