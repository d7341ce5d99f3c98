# link: the controller's parameter catalogue and the dispenser features (static library
# mubproto, compiled into the device library; the features also into the manager).
add_library(mubproto STATIC
  ${CMAKE_CURRENT_LIST_DIR}/QivParameter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uDispenserConfiguration.cpp)
target_include_directories(mubproto PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mubproto PUBLIC qivlink zcommon)
