# Mub foundation: the interface codes, compiled into both the manager and the device library.
add_library(interfacecodes STATIC ${CMAKE_CURRENT_SOURCE_DIR}/codes/InterfaceCodes.cpp)
target_include_directories(interfacecodes PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/codes)
target_link_libraries(interfacecodes PUBLIC zcommon)
