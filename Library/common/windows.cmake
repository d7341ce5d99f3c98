# windows: the Qt units shared by the window programs (the Qt event loop, the message-box
# wrapper, the login dialog, the splash window). Static library zwindows; built only with the
# window layer.
if(ZARN_WITH_WINDOWS)
  add_library(zwindows STATIC
    ${CMAKE_CURRENT_LIST_DIR}/windows/QtEventLoop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/QivMessageBox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/QivLogDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/SplashFrm.cpp)
  set_target_properties(zwindows PROPERTIES AUTOMOC ON)
  target_include_directories(zwindows PUBLIC ${CMAKE_CURRENT_LIST_DIR}/windows)
  target_link_libraries(zwindows PUBLIC zcommon Qt6::Widgets)
endif()
