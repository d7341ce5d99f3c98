# backup: the backup tool yorbex. It carries its own copies of the log and controller link
# units (static qivlog, qivlink) and archives with libzip; it neither links nor loads libmub.so.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

add_library(yorbexcore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/core/FileList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/uDispenserApplications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/uBackupToZip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/uBackupLogAction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/YorbexLogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/YorbexCommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/YorbexInstances.cpp)
target_include_directories(yorbexcore PUBLIC ${CMAKE_CURRENT_LIST_DIR}/core)
target_link_libraries(yorbexcore PUBLIC qivlink qivlog zcommon PkgConfig::LIBZIP)

add_executable(yorbex ${CMAKE_CURRENT_LIST_DIR}/yorbex.cpp)
target_link_libraries(yorbex PRIVATE yorbexcore)
if(ZARN_WITH_WINDOWS)
  # The window unit over the logic class.
  add_library(yorbexwindows STATIC ${CMAKE_CURRENT_LIST_DIR}/windows/FrmMain.cpp)
  set_target_properties(yorbexwindows PROPERTIES AUTOMOC ON)
  target_include_directories(yorbexwindows PUBLIC ${CMAKE_CURRENT_LIST_DIR}/windows)
  target_link_libraries(yorbexwindows PUBLIC yorbexcore Qt6::Widgets)
  target_compile_definitions(yorbex PRIVATE YORBEX_WITH_WINDOWS)
  target_link_libraries(yorbex PRIVATE yorbexwindows)
endif()
install(TARGETS yorbex DESTINATION Yorbex)
