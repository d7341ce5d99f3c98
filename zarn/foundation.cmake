# zarn foundation: the application settings and the ini-backed base classes of every model object.
add_library(zarnsettings STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/settings/IniBasedBaseClasses.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/settings/ZarnSettings.cpp)
target_include_directories(zarnsettings PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/settings)
target_link_libraries(zarnsettings PUBLIC zcommon qivlog qivunits interfacecodes qivprotocol)
