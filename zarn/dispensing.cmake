# dispensing: the operation classes (recipe and canister dispensing, table moves, cleaning,
# filling, emptying), the maintenance programs and the controller's operations over them.
# Static library zarndispensing; it builds on the controller and the facade (reached through the
# controller's machine interface), so the programs link it and hand TDispensingOperations to
# the controller.
if(TARGET zarnmanager)
  add_library(zarndispensing STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/DispHelpers.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DispMoveDispenser.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DispCleanPump.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DispDispenseCanister.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DispDispenseRecipe.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DispFillCanister.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DispEmptyCanister.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DispensingOperations.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/MaintenancePrograms.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/uCanUtils.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CanInfo.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DispCalibrate.cpp)
  target_include_directories(zarndispensing PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(zarndispensing PUBLIC zarnlogic zarnmanager zarncommands zarnmodel zarnsettings zarnsessions)
endif()
