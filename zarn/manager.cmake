# manager: the dispenser facade, the manager's single object for the machine.
# Static library zarnmanager. The device library has a unit of the same name (Mub/Dispenser.h);
# code outside zarn/ includes the facade as "zarn/Dispenser.h" (the project root is on the
# include path of zarnmanager's users for that reason).
if(TARGET mubproto)
  add_library(zarnmanager STATIC ${CMAKE_CURRENT_SOURCE_DIR}/Dispenser.cpp)
  target_include_directories(zarnmanager PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
  target_link_libraries(zarnmanager PUBLIC qivmanager zarnmodel zarnsettings mubproto)
endif()
