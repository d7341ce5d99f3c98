# commands: command files of every format, recipes, the result file and the dispense log.
# Static library zarncommands.
add_library(zarncommands STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/ExchangeFiles.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RecipeComponents.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CommandFileFormats.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ForeignRecipeFiles.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/CommandSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RecipeCanisterSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ZarnResultFile.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DispenseLog.cpp)
target_include_directories(zarncommands PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zarncommands PUBLIC zarnmodel zarnsettings interfacecodes qivunits qivlog zcommon)
