# configuration: the logic behind the configuration window, the canister window and the circuit
# window (what a page shows for a user level, what Apply writes, the refill computation), as
# plain classes. Static library zarnconfig on the dispensing operations.
if(TARGET zarndispensing)
  add_library(zarnconfig STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/config/FillCanisterLogic.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/config/ServiceWindowLogic.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/config/GeneralSettingsLogic.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/config/CircuitConfigLogic.cpp)
  target_include_directories(zarnconfig PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/config)
  target_link_libraries(zarnconfig PUBLIC zarndispensing)
endif()
