# units: units of measure and the locale number texts of the manager (static library qivunits).
add_library(qivunits STATIC ${CMAKE_CURRENT_LIST_DIR}/units/QivUnits.cpp)
target_include_directories(qivunits PUBLIC ${CMAKE_CURRENT_LIST_DIR}/units)
target_link_libraries(qivunits PUBLIC zcommon)
