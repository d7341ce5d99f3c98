# configwindows: the Qt windows of the configuration window (TZarnServiceWindow and its frames),
# the canister window and the circuit window, bound to the plain logic of zarnconfig. Only with
# ZARN_WITH_WINDOWS; static library zarnconfigwindows.
if(ZARN_WITH_WINDOWS AND TARGET zarnconfig)
  add_library(zarnconfigwindows STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/configwindows/FZarnConfig.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/configwindows/frameGeneral.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/configwindows/frameCanisters.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/configwindows/frameMaintenance.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/configwindows/framePlugins.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/configwindows/FFillCanister.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/configwindows/FConfigCircuits.cpp)
  target_include_directories(zarnconfigwindows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/configwindows)
  target_link_libraries(zarnconfigwindows PUBLIC zarnconfig qivwindows Qt6::Widgets)
endif()
