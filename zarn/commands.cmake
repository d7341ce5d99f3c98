# commands: command files of every format, recipes, the result file and the dispense log.
# Static library zarncommands.
add_library(zarncommands STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/commands/ExchangeFiles.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/commands/RecipeComponents.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/commands/CommandFileFormats.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/commands/ForeignRecipeFiles.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/commands/CommandSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/commands/RecipeCanisterSource.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/commands/ZarnResultFile.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/commands/DispenseLog.cpp)
target_include_directories(zarncommands PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/commands)
target_link_libraries(zarncommands PUBLIC zarnmodel zarnsettings interfacecodes qivunits qivlog zcommon)
