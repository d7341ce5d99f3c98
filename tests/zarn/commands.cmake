# commands: command file readers, validation and recipes, result file, dispense log, examples.
zarn_test(test_RecipeComponents SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_RecipeComponents.cpp LIBS zarncommands)
zarn_test(test_CommandFileFormats SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_CommandFileFormats.cpp LIBS zarncommands)
zarn_test(test_ForeignRecipeFiles SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_ForeignRecipeFiles.cpp LIBS zarncommands)
zarn_test(test_ZarnResultFile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_ZarnResultFile.cpp LIBS zarncommands)
zarn_test(test_DispenseLog SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_DispenseLog.cpp LIBS zarncommands)
zarn_test(test_CommandExamples SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_CommandExamples.cpp LIBS zarncommands)
