# model: pump curves and pumps, colorants, canisters, levels, circuits and the canister list.
zarn_test(test_PumpCurve SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_PumpCurve.cpp LIBS zarnmodel zarnmanager)
zarn_test(test_DispenserComponents SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_DispenserComponents.cpp LIBS zarnmodel zarnmanager)
