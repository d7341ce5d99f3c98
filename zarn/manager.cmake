# manager: the dispenser facade, the manager's single object for the machine.
# Static library zarnmanager. The device library has a unit of the same name (Mub/Dispenser.h);
# the manager's layers never see the library's folders, so "Dispenser.h" is the facade there.
if(TARGET mubfeatures)
  add_library(zarnmanager STATIC ${CMAKE_CURRENT_SOURCE_DIR}/manager/Dispenser.cpp)
  target_include_directories(zarnmanager PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/manager)
  target_link_libraries(zarnmanager PUBLIC qivmanager zarnmodel zarnsettings mubfeatures)
endif()
