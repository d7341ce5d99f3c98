# model: the dispenser model (colorants, canisters, circuits, pumps and pump curves) on the
# dispenser, levels and circuit files. Static library zarnmodel.
add_library(zarnmodel STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/model/ModelSupport.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/model/PumpCurve.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/model/DispenserComponents.cpp)
target_include_directories(zarnmodel PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/model)
target_link_libraries(zarnmodel PUBLIC zarnsettings qivunits interfacecodes qivlog zcommon)
