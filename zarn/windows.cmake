# windows: the manager's windows (main window with tray icon, prompt dialog, about window) on
# Qt 6 Widgets. Static library zarnwindows; zarn links it and starts windowed on a display.
if(ZARN_WITH_WINDOWS AND TARGET zarndispensing AND TARGET zarn)
  add_library(zarnwindows STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/FrmUserInteract.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/AboutFrm.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/MainFrm.cpp)
  set_target_properties(zarnwindows PROPERTIES AUTOMOC ON)
  target_include_directories(zarnwindows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/windows)
  target_link_libraries(zarnwindows PUBLIC zarndispensing zarnlogicfacade zarninstance zarnprintwindows zarnconfigwindows zarncalibwindows zwindows qivwindows Qt6::Widgets)
  target_link_libraries(zarn PRIVATE zarnwindows)
  target_compile_definitions(zarn PRIVATE ZARN_HAVE_WINDOWS=1)
endif()
