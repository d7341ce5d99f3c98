# link: the dispenser features (static library mubfeatures, compiled into the device library
# and the manager; it needs no serial link) and the controller's parameter catalogue (static
# library mubproto, on the controller link, compiled into the device library).
add_library(mubfeatures STATIC ${CMAKE_CURRENT_LIST_DIR}/features/uDispenserConfiguration.cpp)
target_include_directories(mubfeatures PUBLIC ${CMAKE_CURRENT_LIST_DIR}/features)
target_link_libraries(mubfeatures PUBLIC qivprotocol zcommon)

add_library(mubproto STATIC ${CMAKE_CURRENT_LIST_DIR}/proto/QivParameter.cpp)
target_include_directories(mubproto PUBLIC ${CMAKE_CURRENT_LIST_DIR}/proto)
target_link_libraries(mubproto PUBLIC qivlink zcommon)
