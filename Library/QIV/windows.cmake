# windows: the value entry dialog (static library qivwindows); built only with the window layer.
if(ZARN_WITH_WINDOWS)
  add_library(qivwindows STATIC ${CMAKE_CURRENT_LIST_DIR}/windows/QivNumberEdit.cpp)
  set_target_properties(qivwindows PROPERTIES AUTOMOC ON)
  target_include_directories(qivwindows PUBLIC ${CMAKE_CURRENT_LIST_DIR}/windows)
  target_link_libraries(qivwindows PUBLIC qivunits Qt6::Widgets)
endif()
